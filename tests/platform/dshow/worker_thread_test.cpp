// CAMThread: the request handshake between its clients and its worker.
#include <gtest/gtest.h>
#include <streams.h>

#include <atomic>
#include <vector>

#include "graph_fixture.h"

namespace tavik::test {
namespace {

constexpr DWORD kQuit = 0;
constexpr DWORD kPeek = 1;  // answered after looking at itself with CheckRequest
constexpr DWORD kEndSilently = 2;

// Answers each request with its value times ten.
class EchoThread : public CAMThread {
  public:
    std::vector<DWORD> seen;  // worker only until the thread has ended

  protected:
    DWORD ThreadProc() override {
        for (;;) {
            const DWORD request = GetRequest();
            seen.push_back(request);
            if (request == kEndSilently) {
                return 1;
            }
            if (request == kPeek) {
                DWORD peeked = 0;
                // Still pending: CheckRequest looks without taking it.
                const BOOL pending = CheckRequest(&peeked) && CheckRequest(&peeked);
                Reply(pending && peeked == kPeek ? 1 : 0);
                continue;
            }
            Reply(request * 10);
            if (request == kQuit) {
                return 0;
            }
        }
    }
};

using WorkerThreadTest = DirectShowTest;

TEST_F(WorkerThreadTest, WithoutAThreadARequestFails) {
    EchoThread thread;
    EXPECT_FALSE(thread.ThreadExists());
    EXPECT_EQ(thread.CallWorker(5), static_cast<DWORD>(E_FAIL));
}

TEST_F(WorkerThreadTest, EachRequestGetsItsOwnReply) {
    EchoThread thread;
    ASSERT_TRUE(thread.Create());
    EXPECT_TRUE(thread.ThreadExists());
    EXPECT_FALSE(thread.Create());
    EXPECT_EQ(thread.CallWorker(3), 30u);
    EXPECT_EQ(thread.CallWorker(4), 40u);
    EXPECT_EQ(thread.CallWorker(kPeek), 1u);
    EXPECT_EQ(thread.CallWorker(kQuit), 0u);
    thread.Close();
    EXPECT_FALSE(thread.ThreadExists());
    EXPECT_EQ(thread.seen, (std::vector<DWORD>{3, 4, kPeek, kQuit}));
}

TEST_F(WorkerThreadTest, AWorkerThatEndsWithoutReplyingDoesNotHangItsClient) {
    EchoThread thread;
    ASSERT_TRUE(thread.Create());
    EXPECT_EQ(thread.CallWorker(kEndSilently), static_cast<DWORD>(E_FAIL));
    thread.Close();
    EXPECT_EQ(thread.seen, (std::vector<DWORD>{kEndSilently}));
}

TEST_F(WorkerThreadTest, ATimedWaitOnAnEventReportsWhetherItWasSet) {
    CAMEvent event;
    ASSERT_NE(static_cast<HANDLE>(event), nullptr);
    EXPECT_FALSE(event.Check());
    event.Set();
    EXPECT_TRUE(event.Check());
    // Auto reset: the wait took the signal.
    EXPECT_FALSE(event.Check());
    CAMEvent manual(TRUE);
    manual.Set();
    EXPECT_TRUE(manual.Check());
    EXPECT_TRUE(manual.Wait(0));
    manual.Reset();
    EXPECT_FALSE(manual.Check());
}

}  // namespace
}  // namespace tavik::test
