/*
 * Builds a zip from a name-to-bytes map and reads it back with libzip to check order, content and
 * compression.
 */
#include "services/core/zip.h"

#include <gtest/gtest.h>
#include <zip.h>

using namespace vellora;

TEST(Zip, WriteZipKeepsOrderAndContent) {
  FileMap files;
  files.put("b.pdf", "second?");
  files.put("a.txt", std::string(5000, 'x'));
  // Putting an existing name replaces its bytes but keeps its first position, so b.pdf stays entry
  // 0.
  files.put("b.pdf", "replaced in place");
  Bytes zip = write_zip(files);
  zip_error_t err;
  // With flag 0 libzip does not free the buffer, so zip must outlive za.
  zip_source_t* src = zip_source_buffer_create(zip.data(), zip.size(), 0, &err);
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
  ASSERT_NE(za, nullptr);
  ASSERT_EQ(zip_get_num_entries(za, 0), 2);
  EXPECT_STREQ(zip_get_name(za, 0, 0), "b.pdf");
  EXPECT_STREQ(zip_get_name(za, 1, 0), "a.txt");
  zip_stat_t st;
  zip_stat_index(za, 1, 0, &st);
  EXPECT_EQ(st.size, 5000u);
  EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
  zip_file_t* f = zip_fopen_index(za, 0, 0);
  char buf[64] = {};
  zip_fread(f, buf, sizeof buf - 1);
  zip_fclose(f);
  EXPECT_STREQ(buf, "replaced in place");
  zip_close(za);
}
