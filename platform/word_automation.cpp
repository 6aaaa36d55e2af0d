/*
 * Converts a Word file to PDF. Off Windows it runs headless LibreOffice through run_checked, with
 * a profile and temporary folder inside a "writer" folder beside the output, then moves the
 * produced PDF onto the output path. On Windows it drives Word through IDispatch by name: it hides
 * Word, opens the document, saves it as PDF, then closes the document and quits Word whether or
 * not the save worked. file_url and soffice_convert_command are built on every platform.
 */
#include "platform/word_automation.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "platform/process.h"

#ifdef _WIN32
#include <objbase.h>
#include <oleauto.h>
#include <windows.h>
#endif

namespace vellora::platform {

std::string file_url(const std::filesystem::path& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string p = std::filesystem::absolute(path).generic_string();
  std::string out = "file://";
  if (p.empty() || p[0] != '/') out += '/';  // a Windows drive letter
  for (unsigned char c : p) {
    bool keep = std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~' || c == ':';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High nibble then low nibble, so byte 0x2C becomes %2C.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::vector<std::string> soffice_convert_command(const std::filesystem::path& input,
                                                 const std::filesystem::path& outdir,
                                                 const std::filesystem::path& profile_dir, const std::string& target) {
  return {"soffice",
          "-env:UserInstallation=" + file_url(profile_dir),
          "--headless",
          "--convert-to",
          target,
          "--outdir",
          outdir.string(),
          input.string()};
}

#ifndef _WIN32

void word_to_pdf_file(const std::filesystem::path& input, const std::filesystem::path& output,
                      std::chrono::milliseconds limit) {
  namespace fs = std::filesystem;
  // The scratch folder sits beside the output, and TMPDIR points LibreOffice's temporary files
  // into it as well.
  fs::path work = output.parent_path() / "writer";
  fs::create_directories(work / "out");
  ProcessOptions opts;
  opts.timeout = limit;
  opts.env = {{"TMPDIR", work.string()}};
  run_checked(soffice_convert_command(input, work / "out", work / "profile"), opts);
  // LibreOffice names its result after the input with a .pdf extension: report.docx gives
  // writer/out/report.pdf.
  fs::path produced = work / "out" / input.filename().replace_extension(".pdf");
  std::error_code ec;
  if (fs::exists(produced, ec)) fs::rename(produced, output);
}

#else  // _WIN32

namespace {

// Only a successful CoInitializeEx is balanced by CoUninitialize, so a thread already in another
// apartment mode keeps its own COM setup.
struct ComScope {
  bool owned = false;
  ComScope() {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    owned = SUCCEEDED(hr);
  }
  ~ComScope() {
    if (owned) CoUninitialize();
  }
};

// Appends the HRESULT as eight hex digits: step "Starting Microsoft Word" with 0x80004005 gives
// "Starting Microsoft Word failed (0x80004005)".
std::string hr_text(HRESULT hr, const char* step) {
  char buf[64];
  std::snprintf(buf, sizeof buf, " (0x%08lX)", static_cast<unsigned long>(hr));
  return std::string(step) + " failed" + buf;
}

// Calls a method or reads/writes a property by name; arguments are given in natural order.
VARIANT invoke(IDispatch* obj, WORD kind, const wchar_t* name, std::vector<VARIANT> args) {
  DISPID id;
  LPOLESTR n = const_cast<LPOLESTR>(name);
  HRESULT hr = obj->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) throw std::runtime_error(hr_text(hr, "Word automation lookup"));
  // IDispatch takes arguments last-first, so the natural-order list is reversed.
  std::vector<VARIANT> rev(args.rbegin(), args.rend());
  DISPPARAMS params{rev.data(), nullptr, static_cast<UINT>(rev.size()), 0};
  // A property put must name its value argument DISPID_PROPERTYPUT, so that single named argument
  // is added.
  DISPID put = DISPID_PROPERTYPUT;
  if (kind & DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &put;
    params.cNamedArgs = 1;
  }
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO ex{};
  hr = obj->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &params, &result, &ex, nullptr);
  for (auto& v : rev) VariantClear(&v);  // frees the BSTR arguments
  if (FAILED(hr)) {
    std::string msg = hr_text(hr, "Word automation");
    // The server's description is appended after a colon. All three EXCEPINFO strings are then
    // freed; SysFreeString accepts null.
    if (ex.bstrDescription) {
      int len = WideCharToMultiByte(CP_UTF8, 0, ex.bstrDescription, -1, nullptr, 0, nullptr, nullptr);
      std::string d(static_cast<size_t>(len > 0 ? len - 1 : 0), '\0');
      WideCharToMultiByte(CP_UTF8, 0, ex.bstrDescription, -1, d.data(), len, nullptr, nullptr);
      msg += ": " + d;
    }
    SysFreeString(ex.bstrSource);
    SysFreeString(ex.bstrDescription);
    SysFreeString(ex.bstrHelpFile);
    throw std::runtime_error(msg);
  }
  // The result belongs to the caller, who clears it. The argument VARIANTs are already cleared, so
  // callers give up ownership of their BSTRs.
  return result;
}

// Allocates a BSTR copy of the wide path; invoke clears it after the call.
VARIANT bstr_arg(const std::filesystem::path& p) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(p.wstring().c_str());
  return v;
}

VARIANT int_arg(int n) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = n;
  return v;
}

VARIANT bool_arg(bool b) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

}  // namespace

void word_to_pdf_file(const std::filesystem::path& input, const std::filesystem::path& output,
                      std::chrono::milliseconds) {
  // Declared first, so COM stays initialised until after both Release calls below.
  ComScope com;
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(L"Word.Application", &clsid);
  if (FAILED(hr)) throw std::runtime_error(hr_text(hr, "Microsoft Word is not installed; lookup"));
  IDispatch* word = nullptr;
  // CLSCTX_LOCAL_SERVER runs Word as its own process.
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, reinterpret_cast<void**>(&word));
  if (FAILED(hr)) throw std::runtime_error(hr_text(hr, "Starting Microsoft Word"));
  IDispatch* doc = nullptr;
  std::string error;
  // Errors during the conversion are held in error, so the document is closed and Word quits
  // before the same text is thrown again.
  try {
    VARIANT hidden = invoke(word, DISPATCH_PROPERTYPUT, L"Visible", {bool_arg(false)});
    VariantClear(&hidden);
    VARIANT docs = invoke(word, DISPATCH_PROPERTYGET, L"Documents", {});
    // Open gets the path, no conversion prompt and read-only.
    VARIANT opened = invoke(docs.pdispVal, DISPATCH_METHOD, L"Open", {bstr_arg(input), bool_arg(false), bool_arg(true)});
    VariantClear(&docs);
    // If Open throws, doc stays null and only Word is quit. The document reference is released
    // after Close below.
    doc = opened.pdispVal;
    // 17 = wdFormatPDF
    VARIANT saved = invoke(doc, DISPATCH_METHOD, L"SaveAs2", {bstr_arg(output), int_arg(17)});
    VariantClear(&saved);
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (doc) {
    try {
      // Close(false) discards changes, so Word shows no save prompt.
      VARIANT closed = invoke(doc, DISPATCH_METHOD, L"Close", {bool_arg(false)});
      VariantClear(&closed);
    } catch (const std::exception&) {
      // Cleanup after the conversion: Word may have closed the document itself.
    }
    doc->Release();
  }
  try {
    VARIANT quit = invoke(word, DISPATCH_METHOD, L"Quit", {});
    VariantClear(&quit);
  } catch (const std::exception&) {
    // Cleanup: a Word that has quit already needs no Quit.
  }
  word->Release();
  if (!error.empty()) throw std::runtime_error(error);
}

#endif

}  // namespace vellora::platform
