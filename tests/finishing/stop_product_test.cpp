// Stopping the sample product's plovix.exe, running for real in the test
// prefix. The time checks tell "ended on the request" from "waited out the
// 5 s and terminated"; they are generous and no speed goal.
#include "installer/stop_product.h"
#include "tests/finishing/finishing_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace
{

using namespace finishing;
using namespace testsupport;

constexpr auto clearlyBeforeTheWaitEnds = std::chrono::milliseconds(4000);
constexpr auto nearlyTheWholeWait = std::chrono::milliseconds(4500);

enum class Outcome
{
    EndsOnRequest,  // exit code 0 well before the 5 s are over
    Terminated,     // exit code 0 once the 5 s are over
    LeftRunning     // still running, and no wait
};

struct StopCase
{
    const char* what;
    const wchar_t* exeName;
    const wchar_t* arguments;
    Outcome outcome;
};

class StopRunningProduct : public testing::TestWithParam<StopCase>
{
protected:
    std::unique_ptr<ChildProcess> startProduct(const std::wstring& exeName, const std::wstring& arguments)
    {
        const std::wstring program = scratch.file(exeName);
        if (!::CopyFileW(besideTest(L"plovix.exe").c_str(), program.c_str(), FALSE))
            return nullptr;
        auto product = std::make_unique<ChildProcess>(program, arguments);
        if (!product->started()
            || !eventually([&] { return pathExists(markers.file(L"plovix-started.txt")); }))
            return nullptr;
        return product;
    }

    ScratchFolder scratch {scratchPrefix};
    ScratchFolder markers {scratchPrefix};
    ScopedEnvironmentVariable markerFolder {L"PLOVIX_SAMPLE_MARKER_DIR", markers.path().c_str()};
};

TEST_P(StopRunningProduct, HandlesTheRunningProduct)
{
    const StopCase& c = GetParam();
    const auto product = startProduct(c.exeName, c.arguments);
    ASSERT_NE(product, nullptr) << "the sample product did not start";

    {
        const platform::UniqueHandle found = findRunningProduct();
        ASSERT_TRUE(found);
        EXPECT_EQ(::GetProcessId(found.get()), product->id());
    }

    const auto started = std::chrono::steady_clock::now();
    stopRunningProduct();
    const auto took = std::chrono::steady_clock::now() - started;

    switch (c.outcome)
    {
        case Outcome::EndsOnRequest:
            EXPECT_EQ(product->waitForExit(0), std::optional<DWORD>(0));
            EXPECT_LT(took, clearlyBeforeTheWaitEnds);
            break;
        case Outcome::Terminated:
            EXPECT_EQ(product->waitForExit(generousWait), std::optional<DWORD>(0));
            EXPECT_GE(took, nearlyTheWholeWait);
            break;
        case Outcome::LeftRunning:
            EXPECT_TRUE(product->isRunning());
            EXPECT_LT(took, clearlyBeforeTheWaitEnds);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StopRunningProduct,
    testing::Values(StopCase {"exits on the request", L"plovix.exe", L"", Outcome::EndsOnRequest},
                    StopCase {"upper-case name", L"PLOVIX.EXE", L"", Outcome::EndsOnRequest},
                    StopCase {"ignores the request", L"plovix.exe", L"--ignore-exit", Outcome::Terminated},
                    StopCase {"no message window", L"plovix.exe", L"--no-window", Outcome::LeftRunning}),
    [](const testing::TestParamInfo<StopCase>& info) { return "case" + std::to_string(info.index); });

TEST(StopRunningProductAbsent, ReturnsAtOnceWhenTheProductIsNotRunning)
{
    EXPECT_FALSE(findRunningProduct());
    const auto started = std::chrono::steady_clock::now();
    stopRunningProduct();
    EXPECT_LT(std::chrono::steady_clock::now() - started, clearlyBeforeTheWaitEnds);
}

} // namespace
