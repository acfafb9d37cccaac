// A named pipe is no readable file: opening one must be refused at once, not
// wait for a writer. POSIX names a pipe in the file system with mkfifo.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "file_source_fixture.h"

namespace tavik::test {
namespace {

TEST(FileSourcePipe, OpeningIsRefusedWithoutWaitingForAWriter) {
    ScratchFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::filesystem::path fifo = folder.path() / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    OwnedSourceFile file(LoadFileSourceOps(), WidePath(fifo));
    EXPECT_EQ(file.get(), nullptr);
}

}  // namespace
}  // namespace tavik::test
