#include "installer/installer_app.h"
#include "installer/stop_product.h"
#include "tests/ui/ui_test_support.h"
#include "ui/main_window.h"
#include "ui/main_content_component.h"
#include <gtest/gtest.h>
#include <cstdio>
TEST(ZZTiming, Pieces)
{
    auto t = [] { return juce::Time::getMillisecondCounterHiRes(); };
    double s = t();
    InstallerApp c; printf("ctor %f\n", t() - s); s = t();
    c.readInstallRecords(); printf("records %f\n", t() - s); s = t();
    c.chooseInstallDirectory(); printf("choose %f\n", t() - s); s = t();
    auto w = std::make_unique<MainWindow>(installerWindowTitle()); printf("window %f\n", t() - s); s = t();
    w->getContent()->buildPage(); printf("build %f\n", t() - s); s = t();
    w->setVisible(true); printf("visible %f\n", t() - s); s = t();
    stopRunningProduct(); printf("stop %f\n", t() - s); s = t();
    w->getContent()->showDirectoryView(); printf("view %f\n", t() - s); s = t();
    w.reset(); printf("destroy %f\n", t() - s); s = t();
    c.quitInstaller(); printf("quit %f\n", t() - s); s = t();
    c.cleanUp(); printf("cleanup %f\n", t() - s); s = t();
    fflush(stdout);
}
