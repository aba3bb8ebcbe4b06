// One JUCE message manager for the whole program: the tests build real
// windows and pages and drive them on this, the message thread. The product
// and its version are set as the controller sets them, for the titles.
#include "steps/package_version.h"
#include "steps/shared_state.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

using steps::packageVersion;
using steps::productName;
using steps::readPackageVersion;

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    productName.set(L"Plovix");
    packageVersion.set(readPackageVersion());
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
