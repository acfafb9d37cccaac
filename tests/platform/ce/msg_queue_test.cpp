/*
 * Drives the message queue API through live handles and checks what each call returns, which last
 * error it leaves and whether the handle is signalled. Write sends a string's bytes, and Read
 * gathers one call's outcome into a ReadResult, so a test can assert on success, error, text and
 * flags separately. A queue's reader and writer are separate handles on the same queue, and
 * several tests close one side, or act from a second thread, to see how the other responds. Those
 * threads use the test's handles by reference, so they are joined before the handles go out of
 * scope.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>
#include <msgqueue.h>
#include <widetext.h>

#include "pal/fault.h"
#include "queue_fixture.h"

using tavik::test::CreateReadQueue;
using tavik::test::OpenQueue;
using tavik::test::OwnedQueue;
using tavik::test::QueueOptions;
using tavik::test::QueuePair;

namespace {

// Sends exactly text.size() bytes with no terminator, so embedded nulls survive. The API takes a
// non-const pointer, hence the cast. The last error is not cleared here, so a caller that checks
// it clears it first.
BOOL Write(HANDLE queue, const std::string& text, DWORD timeout = 0, DWORD flags = 0) {
    return WriteMsgQueue(queue, const_cast<char*>(text.data()), static_cast<DWORD>(text.size()),
                         timeout, flags);
}

// Outcome of one Read call, kept together because a failed read can still deliver text: a buffer
// that is too short yields FALSE, an error and the bytes that fitted.
struct ReadResult {
    BOOL ok;
    // ERROR_SUCCESS unless the read set something else, since Read clears the last error
    // beforehand.
    DWORD error;
    std::string text;
    DWORD flags;
};

// Makes one read and records everything it reports. With the default timeout of 0 it polls, so an
// empty queue fails at once instead of blocking the test.
ReadResult Read(HANDLE queue, DWORD bufferSize = 64, DWORD timeout = 0) {
    std::vector<char> buffer(bufferSize);
    // Both outputs start at a value no ordinary read reports, so a call that fails without filling
    // them in stays recognisable.
    DWORD bytesRead = 0xFFFFFFFF;
    DWORD flags = 0xFFFFFFFF;
    SetLastError(ERROR_SUCCESS);
    const BOOL ok = ReadMsgQueue(queue, buffer.data(), bufferSize, &bytesRead, timeout, &flags);
    // Taken before the result string is built, because an allocation may change the thread's last
    // error.
    const DWORD error = GetLastError();
    // An untouched count of 0xFFFFFFFF exceeds a 64-byte buffer. Returning empty text here keeps
    // the string constructor below from reading past the end of the buffer.
    if (bytesRead > bufferSize) return {ok, error, {}, flags};
    return {ok, error, std::string(buffer.data(), bytesRead), flags};
}

// Long enough never to run out in a passing test; a fault fails instead of hanging.
constexpr DWORD kPatience = 10000;

// Polls with a zero timeout, so it reports the present state and never blocks.
bool IsSignaled(HANDLE handle) {
    return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
}

}  // namespace

TEST(MsgQueue, MessagesArriveWholeAndInOrder) {
    QueuePair queue(0, 0, 64);
    ASSERT_NE(queue.reader.get(), nullptr);
    ASSERT_NE(queue.writer.get(), nullptr);

    ASSERT_TRUE(Write(queue.writer.get(), "first"));
    // The explicit length of 8 counts both nulls around the six letters. Without it the string
    // would end at the leading null and be empty, which the queue refuses as a message.
    ASSERT_TRUE(Write(queue.writer.get(), std::string("\0second\0", 8)));
    const ReadResult first = Read(queue.reader.get());
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.text, "first");
    EXPECT_EQ(first.flags, 0u);
    const ReadResult second = Read(queue.reader.get());
    EXPECT_TRUE(second.ok);
    EXPECT_EQ(second.text, std::string("\0second\0", 8));
}

// The reader's state follows the number of waiting messages: unsignalled at none, signalled at two
// and still at one, unsignalled again once the last is read.
TEST(MsgQueue, ReadHandleIsSignalledWhileMessagesWait) {
    QueuePair queue(0, 0, 64);
    EXPECT_FALSE(IsSignaled(queue.reader.get()));
    ASSERT_TRUE(Write(queue.writer.get(), "a"));
    ASSERT_TRUE(Write(queue.writer.get(), "b"));
    EXPECT_TRUE(IsSignaled(queue.reader.get()));
    EXPECT_TRUE(IsSignaled(queue.reader.get())) << "a wait must not consume a message";
    EXPECT_EQ(Read(queue.reader.get()).text, "a");
    EXPECT_TRUE(IsSignaled(queue.reader.get()));
    EXPECT_EQ(Read(queue.reader.get()).text, "b");
    EXPECT_FALSE(IsSignaled(queue.reader.get()));
}

TEST(MsgQueue, WaitOnReadHandleWakesWhenAMessageIsWritten) {
    QueuePair queue(0, 0, 64);
    std::thread writer([&] {
        // The delay makes it likely that the main thread is already waiting. If the write comes
        // first the test still passes, because the handle stays signalled while the message waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Write(queue.writer.get(), "late");
    });
    EXPECT_EQ(WaitForSingleObject(queue.reader.get(), INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(Read(queue.reader.get()).text, "late");
    writer.join();
}

TEST(MsgQueue, ShortBufferGetsTheStartAndConsumesTheMessage) {
    QueuePair queue(0, 0, 64);
    ASSERT_TRUE(Write(queue.writer.get(), "0123456789"));
    ASSERT_TRUE(Write(queue.writer.get(), "next"));

    // Four of the ten bytes fit. The read fails but still hands over "0123", and the other six
    // bytes are dropped with the message, so the next read starts at "next".
    const ReadResult cut = Read(queue.reader.get(), 4);
    EXPECT_FALSE(cut.ok);
    EXPECT_EQ(cut.error, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(cut.text, "0123");
    EXPECT_EQ(Read(queue.reader.get()).text, "next");
}

// The queue holds a single message, so one write fills it and one read makes room again.
TEST(MsgQueue, ReadAndWriteTimeOuts) {
    QueuePair queue(0, 1, 64);
    // Zero takes the immediate path and 30 ms the waiting path; both must end in the same error.
    for (DWORD timeout : {0u, 30u}) {
        const ReadResult empty = Read(queue.reader.get(), 64, timeout);
        EXPECT_FALSE(empty.ok) << timeout;
        EXPECT_EQ(empty.error, static_cast<DWORD>(ERROR_TIMEOUT)) << timeout;
    }
    EXPECT_TRUE(IsSignaled(queue.writer.get()));
    ASSERT_TRUE(Write(queue.writer.get(), "fills"));
    EXPECT_FALSE(IsSignaled(queue.writer.get())) << "a full queue leaves its writers unsignalled";
    for (DWORD timeout : {0u, 30u}) {
        // Write leaves the last error alone, so it is cleared each round; otherwise the second
        // pass could match the ERROR_TIMEOUT left by the first.
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(Write(queue.writer.get(), "spills", timeout)) << timeout;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT)) << timeout;
    }
    EXPECT_EQ(Read(queue.reader.get()).text, "fills");
    // Reading the one message made room, so the writer is signalled again.
    EXPECT_TRUE(IsSignaled(queue.writer.get()));
}

TEST(MsgQueue, BlockedReadAndWriteCompleteWhenThePeerActs) {
    QueuePair queue(0, 1, 64);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // A zero timeout is enough here, since the queue is still empty. The next write has to
        // wait if "one" has not been read yet.
        Write(queue.writer.get(), "one");
        Write(queue.writer.get(), "two", INFINITE);  // waits for the reader to make room
    });
    EXPECT_EQ(Read(queue.reader.get(), 64, INFINITE).text, "one");
    EXPECT_EQ(Read(queue.reader.get(), 64, INFINITE).text, "two");
    writer.join();
}

// An alert overtakes plain messages already waiting. While one alert is pending, another goes to
// the back of the queue and loses its alert flag, so the order read is alert, plain, second alert,
// with only the first flagged.
TEST(MsgQueue, AlertMessageIsReadFirstAndASecondAlertQueuesAsPlain) {
    QueuePair queue(0, 0, 64);
    ASSERT_TRUE(Write(queue.writer.get(), "plain"));
    ASSERT_TRUE(Write(queue.writer.get(), "alert", 0, MSGQUEUE_MSGALERT));
    ASSERT_TRUE(Write(queue.writer.get(), "second alert", 0, MSGQUEUE_MSGALERT));

    const std::array<std::pair<const char*, DWORD>, 3> expected = {{
        {"alert", MSGQUEUE_MSGALERT},
        {"plain", 0},
        {"second alert", 0},
    }};
    for (const auto& [text, flags] : expected) {
        const ReadResult read = Read(queue.reader.get());
        EXPECT_EQ(read.text, text);
        EXPECT_EQ(read.flags, flags) << text;
    }
}

// A queue without MSGQUEUE_ALLOW_BROKEN refuses a read with no writer and a
// write with no reader; with it, both go on as if the peer were there.
struct BrokenCase {
    // Becomes part of the generated test's name, so it may hold only letters and digits.
    const char* name;
    DWORD flags;
    BOOL readOk;
    DWORD readError;
    BOOL writeOk;
    DWORD writeError;
};

// Found by googletest through the parameter's type; without it a failure would print the struct's
// raw bytes.
void PrintTo(const BrokenCase& c, std::ostream* os) {
    *os << c.name;
}

class MsgQueueBroken : public testing::TestWithParam<BrokenCase> {};

// Takes each side's peer away in turn: first a read on a queue that has had no writer, then a
// write after the only reader has closed.
TEST_P(MsgQueueBroken, PeerlessReadsAndWrites) {
    const BrokenCase& c = GetParam();
    OwnedQueue reader(CreateReadQueue(c.flags, 0, 64));
    // The 30 ms let the two outcomes differ: a queue that allows broken peers waits and times out,
    // while the others report the missing writer.
    const ReadResult read = Read(reader.get(), 64, 30);
    EXPECT_EQ(read.ok, c.readOk);
    EXPECT_EQ(read.error, c.readError);

    // Opened while the reader is still there, because the reader's handle is what identifies the
    // unnamed queue. From then on the writer keeps the queue alive.
    OwnedQueue writer(OpenQueue(reader.get(), FALSE));
    ASSERT_TRUE(reader.Close());
    // The "Allowed" row expects ERROR_SUCCESS after its write, so an error left by the earlier
    // timed-out read must not linger.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(Write(writer.get(), "into the void"), c.writeOk);
    EXPECT_EQ(GetLastError(), c.writeError);
    if (c.writeOk) {
        // The writer's handle leads a second reader to the same queue, which shows that the
        // message was stored and not merely accepted.
        OwnedQueue newReader(OpenQueue(writer.get(), TRUE));
        EXPECT_EQ(Read(newReader.get()).text, "into the void")
            << "the queue keeps what was written";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Flags, MsgQueueBroken,
    testing::Values(
        BrokenCase{"Refused", 0, FALSE, ERROR_PIPE_NOT_CONNECTED, FALSE, ERROR_PIPE_NOT_CONNECTED},
        BrokenCase{"NoPrecommitRefused", MSGQUEUE_NOPRECOMMIT, FALSE, ERROR_PIPE_NOT_CONNECTED,
                   FALSE, ERROR_PIPE_NOT_CONNECTED},
        BrokenCase{"Allowed", MSGQUEUE_ALLOW_BROKEN, FALSE, ERROR_TIMEOUT, TRUE, ERROR_SUCCESS}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

// The first read takes the waiting message at once. The second finds nothing and blocks until the
// other thread closes the writer, and must then fail with ERROR_PIPE_NOT_CONNECTED, not with the
// timeout that kPatience would bring.
TEST(MsgQueue, ReaderBlockedWhenTheLastWriterLeavesIsReleased) {
    QueuePair queue(0, 0, 64);
    ASSERT_TRUE(Write(queue.writer.get(), "before"));
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        queue.writer.Close();
    });
    EXPECT_EQ(Read(queue.reader.get(), 64, kPatience).text, "before");
    const ReadResult broken = Read(queue.reader.get(), 64, kPatience);
    EXPECT_FALSE(broken.ok);
    EXPECT_EQ(broken.error, static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED));
    closer.join();
}

// Losing the last writer does not discard what is queued: the disconnection is reported only once
// the queue is empty.
TEST(MsgQueue, MessagesWrittenBeforeTheWriterLeftAreStillRead) {
    QueuePair queue(0, 0, 64);
    ASSERT_TRUE(Write(queue.writer.get(), "last words"));
    ASSERT_TRUE(queue.writer.Close());
    EXPECT_EQ(Read(queue.reader.get()).text, "last words");
    EXPECT_EQ(Read(queue.reader.get()).error, static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED));
}

TEST(MsgQueue, CloseHandleDetachesLikeCloseMsgQueue) {
    OwnedQueue reader(CreateReadQueue(0, 0, 64));
    // Held as a plain handle because the test closes it with CloseHandle; an OwnedQueue would
    // close it a second time.
    HANDLE writer = OpenQueue(reader.get(), FALSE);
    ASSERT_TRUE(CloseHandle(writer));
    EXPECT_EQ(Read(reader.get()).error, static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED));
}

TEST(MsgQueue, CreateRefusesInvalidOptions) {
    struct Case {
        const char* name;
        MSGQUEUEOPTIONS options;
    };
    MSGQUEUEOPTIONS wrongSize = QueueOptions(0, 0, 64, TRUE);
    wrongSize.dwSize = sizeof(MSGQUEUEOPTIONS) - 1;
    const Case cases[] = {
        {"wrong dwSize", wrongSize},
        {"unknown flag", QueueOptions(0x4, 0, 64, TRUE)},
        {"zero cbMaxMessage", QueueOptions(0, 0, 0, TRUE)},
    };
    // Copied because the API takes a non-const options pointer and the table is const.
    for (Case c : cases) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(CreateMsgQueue(nullptr, &c.options), nullptr) << c.name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.name;
    }
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CreateMsgQueue(nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    MSGQUEUEOPTIONS options = QueueOptions(0, 0, 64, TRUE);
    // MAX_PATH is 260 and has to cover the terminator, so 259 characters are the longest accepted
    // name and 260 are one too many.
    const std::basic_string<WCHAR> longest(MAX_PATH - 1, W('q'));
    const std::basic_string<WCHAR> tooLong(MAX_PATH, W('q'));
    OwnedQueue fits(CreateMsgQueue(longest.c_str(), &options));
    EXPECT_NE(fits.get(), nullptr);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CreateMsgQueue(tooLong.c_str(), &options), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(MsgQueue, ReadAndWriteRefuseMisuse) {
    QueuePair queue(0, 0, 8);
    char buffer[16] = {};
    DWORD bytesRead = 0;
    DWORD flags = 0;
    HANDLE reader = queue.reader.get();
    HANDLE writer = queue.writer.get();
    struct Case {
        const char* name;
        DWORD error;
        std::function<BOOL()> call;
    };
    // Each row breaks one rule and keeps its other arguments valid, so the expected error can come
    // only from that rule. "nine char" is nine bytes against this queue's limit of eight.
    const Case cases[] = {
        {"oversized message", ERROR_INSUFFICIENT_BUFFER,
         [&] { return Write(writer, "nine char"); }},
        {"unknown write flag", ERROR_INVALID_PARAMETER, [&] { return Write(writer, "x", 0, 0x2); }},
        {"empty message", ERROR_INVALID_PARAMETER,
         [&] { return WriteMsgQueue(writer, buffer, 0, 0, 0); }},
        {"null write buffer", ERROR_INVALID_PARAMETER,
         [&] { return WriteMsgQueue(writer, nullptr, 1, 0, 0); }},
        {"write through a reader", ERROR_ACCESS_DENIED, [&] { return Write(reader, "x"); }},
        {"read through a writer", ERROR_ACCESS_DENIED,
         [&] { return ReadMsgQueue(writer, buffer, 16, &bytesRead, 0, &flags); }},
        {"null read buffer", ERROR_INVALID_PARAMETER,
         [&] { return ReadMsgQueue(reader, nullptr, 16, &bytesRead, 0, &flags); }},
        {"zero read size", ERROR_INVALID_PARAMETER,
         [&] { return ReadMsgQueue(reader, buffer, 0, &bytesRead, 0, &flags); }},
        {"null bytes read", ERROR_INVALID_PARAMETER,
         [&] { return ReadMsgQueue(reader, buffer, 16, nullptr, 0, &flags); }},
        {"read a non-queue", ERROR_INVALID_HANDLE,
         [&] { return ReadMsgQueue(nullptr, buffer, 16, &bytesRead, 0, &flags); }},
        {"close a non-queue", ERROR_INVALID_HANDLE, [&] { return CloseMsgQueue(nullptr); }},
    };
    for (const Case& c : cases) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(c.call()) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    EXPECT_FALSE(IsSignaled(reader)) << "no refused write may leave a message";
    EXPECT_TRUE(Write(writer, "8 chars!")) << "a message of exactly cbMaxMessage fits";
}

TEST(MsgQueue, NamedQueueIsSharedUntilItsLastHandleCloses) {
    MSGQUEUEOPTIONS readOptions = QueueOptions(0, 0, 64, TRUE);
    MSGQUEUEOPTIONS writeOptions = QueueOptions(0, 0, 64, FALSE);
    const WCHAR* name = W("tavik.test.named");
    {
        // Set to the opposite of what is expected: creating a new named queue must itself reset
        // the last error, since that is how a caller tells a new queue from an existing one.
        SetLastError(ERROR_ALREADY_EXISTS);
        OwnedQueue reader(CreateMsgQueue(name, &readOptions));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        OwnedQueue writer(CreateMsgQueue(name, &writeOptions));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        ASSERT_TRUE(Write(writer.get(), "shared"));
        // Left unread on purpose. Both handles close at the end of this block, and the queue
        // created afterwards under the same name must start empty.
        ASSERT_TRUE(Write(writer.get(), "left behind"));
        EXPECT_EQ(Read(reader.get()).text, "shared");
        OwnedQueue unnamed(CreateReadQueue(0, 0, 64));
        EXPECT_FALSE(IsSignaled(unnamed.get())) << "an unnamed queue is a queue of its own";
    }
    OwnedQueue reader(CreateMsgQueue(name, &readOptions));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS))
        << "the name went with its last handle";
    EXPECT_FALSE(IsSignaled(reader.get()));
}

// Arms the second create to fail, so the first and third show that the fault strikes once and then
// clears.
TEST(MsgQueue, CreateFaultSiteFailsOneCreate) {
    pal::fault::Reset();
    pal::fault::FailNth(pal::fault::Site::CreateMsgQueue, 2);
    OwnedQueue first(CreateReadQueue(0, 0, 64));
    SetLastError(ERROR_SUCCESS);
    OwnedQueue second(CreateReadQueue(0, 0, 64));
    // Saved before the third create, which would overwrite it.
    const DWORD error = GetLastError();
    OwnedQueue third(CreateReadQueue(0, 0, 64));
    EXPECT_NE(first.get(), nullptr);
    EXPECT_EQ(second.get(), nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_OUTOFMEMORY));
    EXPECT_NE(third.get(), nullptr);
    // The refused create is counted along with the two that succeeded.
    EXPECT_EQ(pal::fault::CallCount(pal::fault::Site::CreateMsgQueue), 3u);
    pal::fault::Reset();
}
