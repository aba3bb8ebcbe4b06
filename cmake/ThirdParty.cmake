# Third-party code, all from Debian: JUCE 7 modules, the LZMA SDK's C sources
# (7zip source package), image libraries and GoogleTest built for the target.

# --- JUCE, compiled once per architecture into one static library -----------
# Debian's JUCE 7.0.5: its CMake helpers and juceaide from the package, the
# modules from the copy that scripts/build prepares in the cache. (The
# package's own config also refuses a 32-bit target: it records the host's
# pointer size.)
set(PLOVIX_JUCE_CMAKE /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5)
set(PLOVIX_JUCE_MODULES "${PLOVIX_CACHE}/juce/modules")
if(NOT EXISTS "${PLOVIX_JUCE_CMAKE}/JUCEUtils.cmake" OR NOT EXISTS "${PLOVIX_JUCE_MODULES}/juce_core")
    message(FATAL_ERROR "JUCE 7.0.5 not prepared: run scripts/build")
endif()
add_executable(juce::juceaide IMPORTED)
set_target_properties(juce::juceaide PROPERTIES
    IMPORTED_LOCATION /usr/lib/x86_64-linux-gnu/juce/juceaide)
set(JUCE_MODULES_DIR "${PLOVIX_JUCE_MODULES}" CACHE INTERNAL "The path to JUCE modules")
include("${PLOVIX_JUCE_CMAKE}/JUCEModuleSupport.cmake")
include("${PLOVIX_JUCE_CMAKE}/JUCEUtils.cmake")
foreach(module juce_core juce_events juce_graphics juce_data_structures juce_gui_basics)
    juce_add_module("${PLOVIX_JUCE_MODULES}/${module}" ALIAS_NAMESPACE juce)
endforeach()

find_path(PLOVIX_PNG_INCLUDE png.h PATHS "${PLOVIX_DEPS}/include" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_library(PLOVIX_PNG_LIB png16 PATHS "${PLOVIX_DEPS}/lib" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_library(PLOVIX_JPEG_LIB jpeg PATHS "${PLOVIX_DEPS}/lib" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_library(PLOVIX_Z_LIB z REQUIRED)

# The libraries whose DLLs are not the system's known DLLs are delay-loaded
# in every target. So are comdlg32, shell32 and shlwapi: known DLLs on
# Windows, but Wine looks for what they import (winspool.drv, compstui,
# shcore) beside the executable.
include(cmake/delay_imports.cmake)
plovix_delay_imports(wsock32 wininet version comdlg32 winmm dxgi d2d1 dwrite comctl32 shell32 shlwapi userenv wtsapi32)

add_library(plovix_juce STATIC)
target_link_libraries(plovix_juce
    PRIVATE
        juce::juce_gui_basics
    PUBLIC
        juce::juce_recommended_config_flags
        "${PLOVIX_PNG_LIB}" "${PLOVIX_JPEG_LIB}" "${PLOVIX_Z_LIB}")
target_include_directories(plovix_juce PUBLIC "${PLOVIX_PNG_INCLUDE}")
target_compile_definitions(plovix_juce
    PUBLIC
        JUCE_STANDALONE_APPLICATION=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_USE_CURL=0
        JUCE_WEB_BROWSER=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_CHECK_MEMORY_LEAKS=0)
# The modules' include paths and settings reach everything that links this.
target_include_directories(plovix_juce
    INTERFACE $<TARGET_PROPERTY:plovix_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(plovix_juce
    INTERFACE $<TARGET_PROPERTY:plovix_juce,COMPILE_DEFINITIONS>)
target_link_libraries(plovix_juce PUBLIC
    uuid wsock32 wininet version ole32 ws2_32 oleaut32 imm32 comdlg32 shlwapi
    rpcrt4 winmm dxgi d2d1 dwrite gdi32 user32 shell32 comctl32)

# --- LZMA SDK: the 7z decoder in C -------------------------------------------
include("${CMAKE_CURRENT_LIST_DIR}/LzmaSdk.cmake")
plovix_add_lzma_library(lzma_sdk "${PLOVIX_CACHE}")

# --- GoogleTest, built for the target ----------------------------------------
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
