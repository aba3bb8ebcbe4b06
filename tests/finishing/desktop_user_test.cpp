// The scope in which a thread writes as the desktop user: which token the
// thread carries inside it and after it, on a real impersonation.
#include "platform/win32_api.h"
#include "tests/finishing/token_support.h"
#include "tests/support/scoped_fake.h"
#include "tool/desktop_user.h"

#include <gtest/gtest.h>

#include <thread>

using tool::AsDesktopUser;
using tool::desktopUserToken;
using tool::holdDesktopUserToken;

namespace
{

using tokens::ThreadToken;
using tokens::threadToken;

class DesktopUser : public testing::Test
{
protected:
    void TearDown() override { holdDesktopUserToken({}); }

    platform::ScopedWin32Override override;
    int impersonations = 0;
    int reverts = 0;
    const testsupport::ScopedFake<&platform::Win32Api::ImpersonateLoggedOnUser> countingImpersonate{
        [this](HANDLE token) {
            ++impersonations;
            return ::ImpersonateLoggedOnUser(token);
        }};
    const testsupport::ScopedFake<&platform::Win32Api::RevertToSelf> countingRevert{[this] {
        ++reverts;
        return ::RevertToSelf();
    }};
};

// Not ready: nothing may be written into a profile then.
TEST_F(DesktopUser, WithoutATokenTheScopeChangesNothingAndIsNotReady)
{
    holdDesktopUserToken({});
    {
        const AsDesktopUser asUser;
        EXPECT_FALSE(asUser.isReady());
        EXPECT_TRUE(asUser.isWithoutUser());
        EXPECT_EQ(asUser.token(), nullptr);
        EXPECT_EQ(threadToken(), ThreadToken::none);
    }
    EXPECT_EQ(impersonations, 0);
    EXPECT_EQ(reverts, 0);
}

TEST_F(DesktopUser, TheThreadCarriesTheHeldTokenUntilTheScopeEnds)
{
    holdDesktopUserToken(tokens::markedToken());
    const auto held = desktopUserToken();
    ASSERT_NE(held, nullptr);
    {
        const AsDesktopUser asUser;
        EXPECT_TRUE(asUser.isReady());
        EXPECT_FALSE(asUser.isWithoutUser());
        EXPECT_EQ(asUser.token(), held->get());
        EXPECT_EQ(threadToken(), ThreadToken::marked);
    }
    EXPECT_EQ(threadToken(), ThreadToken::none);
    EXPECT_EQ(reverts, 1);
}

// The logger is made inside a write into the profile and makes its folder
// in a scope of its own: the inner scope must not end the outer one.
TEST_F(DesktopUser, NestedScopesRevertOnlyWhenTheOutermostEnds)
{
    holdDesktopUserToken(tokens::markedToken());
    {
        const AsDesktopUser outer;
        {
            const AsDesktopUser inner;
            EXPECT_TRUE(inner.isReady());
        }
        EXPECT_EQ(threadToken(), ThreadToken::marked);
        EXPECT_EQ(reverts, 0);
    }
    EXPECT_EQ(threadToken(), ThreadToken::none);
    EXPECT_EQ(impersonations, 1);
    EXPECT_EQ(reverts, 1);
}

TEST_F(DesktopUser, OtherThreadsAreNotAffected)
{
    holdDesktopUserToken(tokens::markedToken());
    const AsDesktopUser asUser;
    ThreadToken elsewhere = ThreadToken::other;
    std::thread([&] { elsewhere = threadToken(); }).join();
    EXPECT_EQ(elsewhere, ThreadToken::none);
}

TEST_F(DesktopUser, AScopeThatCannotImpersonateIsNotReady)
{
    holdDesktopUserToken(tokens::markedToken());
    const testsupport::ScopedFake<&platform::Win32Api::ImpersonateLoggedOnUser> refusingImpersonate([this](HANDLE) {
        ++impersonations;
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    });
    {
        const AsDesktopUser asUser;
        EXPECT_FALSE(asUser.isReady());
        EXPECT_FALSE(asUser.isWithoutUser());
        EXPECT_EQ(threadToken(), ThreadToken::none);
    }
    EXPECT_EQ(reverts, 0);
}

TEST_F(DesktopUser, AnEmptyTokenMeansNone)
{
    holdDesktopUserToken(tokens::markedToken());
    holdDesktopUserToken({});
    EXPECT_EQ(desktopUserToken(), nullptr);
}

}  // namespace
