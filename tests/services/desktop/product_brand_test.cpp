/*
 * Tests the product naming constants and the default install folder. The accessors must return the
 * same value on each call and match the compile-time constants. The update and download addresses
 * must be built on one host that uses HTTPS. The install folder is chosen per system from an
 * environment lookup.
 */
#include "services/desktop/product_brand.h"

#include <gtest/gtest.h>

#include "tests/support/env_lookup.h"

#include <map>

using namespace vellora;
using fixtures::env_of;


TEST(ProductBrand, AccessorsAreStableAndMatchConstants) {
  EXPECT_EQ(app_name(), "Vellora PDF Solution");
  EXPECT_EQ(app_name(), app_name());
  EXPECT_EQ(app_name_short(), "Vellora");
  EXPECT_EQ(brand_tagline(), "PDF Solution");
  EXPECT_EQ(process_mutex_name(), "Vellora_PDF_Solution_Licensed_v1");
  EXPECT_EQ(std::string(EXE_STEM) + ".exe", "Vellora-PDF-Solution.exe");
  // Comparing two calls checks that the no-argument form gives a stable result.
  EXPECT_EQ(default_install_dir(), default_install_dir());
}

TEST(ProductBrand, UpdateAddressesShareOneHttpsHostAndFixedPaths) {
  std::string manifest = UPDATE_MANIFEST_URL, page = DOWNLOAD_PAGE_URL, host = WEB_HOST;
  EXPECT_EQ(manifest, host + "/downloads/vellora-release.json");
  EXPECT_EQ(page, host + "/product-dovrin-pdf.html");
  EXPECT_EQ(host.rfind("https://", 0), 0u);
  EXPECT_NE(std::string(SUPPORT_EMAIL).find('@'), std::string::npos);
}

TEST(ProductBrand, InstallDirPerOperatingSystem) {
  struct Case {
    OsKind os;
    std::map<std::string, std::string> env;
    std::filesystem::path want;
  } cases[] = {
      {OsKind::Windows, {{"LOCALAPPDATA", "/w/Local"}, {"USERPROFILE", "/u"}}, "/w/Local/Programs/VelloraPDFSolution"},
      {OsKind::Windows, {{"LOCALAPPDATA", ""}, {"USERPROFILE", "/u"}}, "/u/AppData/Local/Programs/VelloraPDFSolution"},
      {OsKind::Windows, {{"USERPROFILE", "/u"}}, "/u/AppData/Local/Programs/VelloraPDFSolution"},
      {OsKind::MacOS, {{"HOME", "/Users/a"}}, "/Applications"},
      {OsKind::Other, {{"HOME", "/home/a"}, {"LOCALAPPDATA", "/ignored"}}, "/home/a/.local/share/VelloraPDFSolution"},
  };
  // An empty LOCALAPPDATA is treated like a missing one and falls back to USERPROFILE. On macOS
  // the result is /Applications whatever HOME holds, and other systems ignore LOCALAPPDATA.
  for (const auto& c : cases) EXPECT_EQ(default_install_dir(c.os, env_of(c.env)), c.want);
}
