/*
 * Generates a test CA, a server certificate it signs and a self-signed rogue certificate, all with
 * the openssl command line, in a temporary directory. The_pki creates this set on its first call
 * and returns the same one after that.
 */
#include "tests/support/test_pki.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace vellora::fixtures {

namespace {
// Output is discarded. ASSERT_EQ only leaves run(), so the constructor carries on with its
// remaining commands after a failure.
void run(const std::string& cmd) { ASSERT_EQ(std::system((cmd + " >/dev/null 2>&1").c_str()), 0) << cmd; }
}  // namespace

TestPki::TestPki() {
  namespace fs = std::filesystem;
  fs::path d = dir.path();
  ca = d / "ca.pem";
  server_cert = d / "server.pem";
  server_key = d / "server.key";
  rogue_cert = d / "rogue.pem";
  rogue_key = d / "rogue.key";
  std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  // Opens a single-quoted path prefix; each use closes the quote after the file name.
  std::string q = "'" + d.string() + "/";
  std::ofstream(d / "ext.cnf") << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
  run("openssl req -x509" + ec + " -keyout " + q + "ca.key' -out " + q + "ca.pem' -days 2 -subj '/CN=Test CA'");
  run("openssl req" + ec + " -keyout " + q + "server.key' -out " + q + "server.csr' -subj '/CN=127.0.0.1'");
  run("openssl x509 -req -in " + q + "server.csr' -CA " + q + "ca.pem' -CAkey " + q + "ca.key' -CAcreateserial -out " +
      q + "server.pem' -days 2 -extfile " + q + "ext.cnf'");
  run("openssl req -x509" + ec + " -keyout " + q + "rogue.key' -out " + q + "rogue.pem' -days 2 -subj '/CN=127.0.0.1'" +
      " -addext subjectAltName=IP:127.0.0.1");
}

TestPki& the_pki() {
  static TestPki pki;
  return pki;
}

}  // namespace vellora::fixtures
