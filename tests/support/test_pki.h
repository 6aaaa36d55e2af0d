// Certificates for local HTTPS fakes: a certificate authority made for the test run, a server
// certificate it signs for 127.0.0.1, and a self-signed certificate for 127.0.0.1 that nothing trusts.
#pragma once

#include <filesystem>

#include "tests/support/fixtures.h"

namespace vellora::fixtures {

struct TestPki {
  TempDir dir;
  std::filesystem::path ca, server_cert, server_key, rogue_cert, rogue_key;
  TestPki();
};

// Made once per test program.
TestPki& the_pki();

}  // namespace vellora::fixtures
