// The main of every test executable: a private home for the whole run, an offscreen
// QApplication, then either a registered child (see child_process.h) or the GoogleTest suites.
#include "support/child_process.h"
#include "support/private_home.h"

#include <gmock/gmock.h>
#include <QApplication>

namespace {

// An entry of a sharded suite (vexo_test_suite's SHARDS) is given its share of the tests through
// GoogleTest's sharding variables. The share is chosen before the first test runs; the processes
// the tests start (the program, a child that runs a test of its own) must not inherit it: a child
// asked for one test would run none when the share left that test out.
class ShareOfThisRunOnly : public ::testing::Environment {
public:
    void SetUp() override
    {
        qunsetenv("GTEST_TOTAL_SHARDS");
        qunsetenv("GTEST_SHARD_INDEX");
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

    int childExit = 0;
    bool isChild = false;
    for (int i = 1; i < argc; ++i)
        isChild = isChild || QByteArray(argv[i]).startsWith("--vexo-child=");

    // A child inherits its parent's private home; the test run itself gets a fresh one.
    std::unique_ptr<vexo::test::PrivateHome> home;
    if (!isChild)
        home = std::make_unique<vexo::test::PrivateHome>();

    QApplication app(argc, argv);
    if (vexo::test::DispatchChild(argc, argv, childExit))
        return childExit;

    ::testing::InitGoogleMock(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ShareOfThisRunOnly);
    return RUN_ALL_TESTS();
}
