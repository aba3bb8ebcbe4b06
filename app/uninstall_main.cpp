#include "app/uninstaller_application.h"

START_JUCE_APPLICATION(uninstallerApplication)
