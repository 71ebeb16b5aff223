// The Type-8 layer's failure table.
#include "type8/errors.h"

#include <gtest/gtest.h>

#include <string>

using namespace rp::type8;

namespace {

TEST(Type8ErrorTable, RowsAreWholeAndFoundByName) {
  for (size_t i = 0; i < error_table().size(); ++i) {
    const ErrorInfo& row = error_table()[i];
    SCOPED_TRACE(std::string(row.name));
    EXPECT_EQ(static_cast<size_t>(row.symbol), i);  // error_info indexes by symbol
    EXPECT_LE(row.code, 0);
    ASSERT_NE(row.function, nullptr);
    EXPECT_NE(std::string(row.function), "");
    // A failure reported by a false or null result only has its message to tell it apart,
    // and only printed rows can go to standard output.
    if (row.code == kNoCode || row.to_stdout) {
      ASSERT_NE(row.message, nullptr);
      EXPECT_EQ(std::string(row.message).back(), '\n');
    }
    ASSERT_EQ(find_error(row.name), &row);
  }
  EXPECT_EQ(find_error("kNoSuchFailure"), nullptr);
}

}  // namespace
