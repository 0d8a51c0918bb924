// The small vocabulary every file uses: owned handles, error propagation, lower-casing and
// signal connections.

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "framework/owned.h"
#include "framework/result.h"
#include "framework/signal.h"
#include "framework/text.h"
#include "framework/unique_fd.h"

namespace trellis {
namespace {

// F_GETFD only reads the descriptor's flags, so the probe changes nothing. It fails for a number
// that is not open, but a number reused by another open would also count as open, so probe before
// opening anything else.
bool is_open(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

struct Pipe {
    Pipe() { EXPECT_EQ(pipe(fds), 0); }
    int fds[2] = {-1, -1};
};

TEST(UniqueFd, ClosesOnceWhenItsLastOwnerGoes) {
    Pipe p;
    {
        UniqueFd a(p.fds[0]);
        UniqueFd b(std::move(a));
        EXPECT_FALSE(a.valid());
        EXPECT_TRUE(is_open(p.fds[0]));
        UniqueFd c(p.fds[1]);
        c = std::move(b);  // the write end closes, the read end moves
        EXPECT_FALSE(is_open(p.fds[1]));
        EXPECT_EQ(c.get(), p.fds[0]);
    }
    EXPECT_FALSE(is_open(p.fds[0]));
}

TEST(UniqueFd, ReleaseKeepsTheDescriptorAndCloseReportsItsError) {
    Pipe p;
    UniqueFd kept(p.fds[0]);
    // release() hands the descriptor back to the caller, which is why the test closes it by hand
    // once it has been seen open.
    EXPECT_EQ(kept.release(), p.fds[0]);
    EXPECT_TRUE(is_open(p.fds[0]));
    ::close(p.fds[0]);

    UniqueFd closed(p.fds[1]);
    EXPECT_EQ(closed.close(), 0);
    EXPECT_FALSE(closed.valid());
    // A negative number other than -1 also counts as holding no descriptor.
    EXPECT_FALSE(UniqueFd(-5).valid());
}

int g_freed = 0;
void count_free(int* p) {
    ++g_freed;
    delete p;
}

TEST(Owned, FreesWithItsFunctionOnceAndNeverANullPointer) {
    g_freed = 0;
    {
        Owned<int, count_free> none;
        Owned<int, count_free> one(new int(1));
        Owned<int, count_free> moved = std::move(one);
    }
    // There are three owners but only one int: none holds null and one was emptied by the move, so
    // only moved calls count_free.
    EXPECT_EQ(g_freed, 1);
}

Result<int> number(bool ok, int value) {
    if (!ok) return err("no number " + std::to_string(value));
    return value;
}
Status check(bool ok) {
    if (!ok) return err("check failed");
    return {};
}
// The order of the three steps decides which error comes out. With all flags false, number(first,
// 1) fails before check or the second number runs, so the result is "no number 1".
Result<int> sum(bool first, bool second, bool checked) {
    int a = TRY(number(first, 1));
    TRY(check(checked));
    return a + TRY(number(second, 2));
}
// A descriptor has a single owner, so the value must be movable through TRY without a copy.
Result<UniqueFd> pass_on(Result<UniqueFd> fd) {
    return TRY(std::move(fd));
}

TEST(Try, PassesTheFirstErrorUpUnchangedAndTheValueOn) {
    struct Case {
        bool first, second, checked;
        std::string error;  // empty: the sum 3
    };
    const Case cases[] = {
        {true, true, true, ""},
        {false, true, true, "no number 1"},
        {true, false, true, "no number 2"},
        {true, true, false, "check failed"},
        {false, false, false, "no number 1"},
    };
    for (const Case& c : cases) {
        auto r = sum(c.first, c.second, c.checked);
        if (c.error.empty()) {
            ASSERT_TRUE(r);
            EXPECT_EQ(*r, 3);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.error);
        }
    }
    Pipe p;
    ::close(p.fds[1]);
    auto moved = pass_on(UniqueFd(p.fds[0]));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->get(), p.fds[0]);
}

TEST(AsciiLower, LowersOnlyAToZ) {
    // The characters @ and [ sit directly beside A and Z in ASCII and catch a range that is one
    // too wide. The literal is split after \x84 because the B that follows is a hex digit and
    // would otherwise join the escape.
    const std::pair<std::string, std::string> cases[] = {
        {"HTTPS://Example.COM", "https://example.com"},
        {"Setup.EXE", "setup.exe"},
        {"\xC3\x84"
         "B@[Z]",
         "\xC3\x84"
         "b@[z]"},  // "ÄB": non-ASCII bytes stay
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ascii_lower(in), out) << in;
}

TEST(SignalConnection, DisconnectsWhenItGoesUnlessDetached) {
    GSimpleAction* action = g_simple_action_new("go", nullptr);
    int held = 0, detached = 0;
    {
        SignalConnection c = connect_signal<void(GSimpleAction*, GVariant*)>(
            action, "activate", [&](GSimpleAction*, GVariant*) { ++held; });
        // The returned connection is a temporary that dies at the end of this statement, so
        // without detach() the handler would be gone before the first activation.
        connect_signal<void(GSimpleAction*, GVariant*)>(
            action, "activate", [&](GSimpleAction*, GVariant*) { ++detached; })
            .detach();
        g_action_activate(G_ACTION(action), nullptr);
    }
    g_action_activate(G_ACTION(action), nullptr);
    EXPECT_EQ(held, 1);
    // The first activation reaches both handlers. The second comes after c has left its scope and
    // reaches only the detached one, which gives 1 and 2.
    EXPECT_EQ(detached, 2);
    g_object_unref(action);
}

}  // namespace
}  // namespace trellis
