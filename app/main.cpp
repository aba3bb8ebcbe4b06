#include "app/installer_application.h"

START_JUCE_APPLICATION(installerApplication)
