// Fixtures and probes for the page organisation suites: form fields, raw stream search, page geometry.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "services/pdf/preserve.h"

namespace vellora::fixtures {

// Two text pages ("Form page" and "Second page"); page 1 holds a text field "client.name" (a widget
// below a parent field "client") with the value `value`.
Bytes form_pdf(const std::string& value);

// A one-page PDF ("Sealed") that opens only with the user password.
Bytes password_pdf(const std::string& user_password);

// (full field name, value) of every widget found on the pages, in page order.
std::vector<std::pair<std::string, std::string>> widget_fields(const Bytes& pdf);
// Full names of the terminal fields listed in the AcroForm's /Fields tree.
std::vector<std::string> acroform_field_names(const Bytes& pdf);

// True when any stream of the file, decompressed, contains needle (whether or not a page shows it).
bool any_stream_contains(const Bytes& pdf, const std::string& needle);

// Link annotations in the page's /Annots, whether or not a reader can resolve them.
int raw_link_count(const Bytes& pdf, int page);

// Page texts with surrounding white space trimmed.
std::vector<std::string> trimmed_texts(const Bytes& pdf);
// Names of a file map in order.
std::vector<std::string> names_of(const FileMap& files);

Outline toc_of(const Bytes& pdf);
int page_rotation(const Bytes& pdf, int index);

}  // namespace vellora::fixtures
