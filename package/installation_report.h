#pragma once
// What the worker's tasks of one installation report, in this order: the
// extraction's start, its progress and either PackageDamaged or the copy's
// start, its progress and either CopyFailed or InstallComplete. Called on
// the worker, extraction progress also on the writer thread; an
// implementation returns at once and must take calls from both.

#include <cstdint>

namespace package
{

// The seven kinds of report, as the installer's events carry them.
enum class InstallerEvent
{
    ExtractionStarted,
    ExtractionProgress,
    PackageDamaged,
    CopyStarted,
    CopyProgress,
    CopyFailed,
    InstallComplete
};

class InstallationReport
{
public:
    virtual void extractionStarted() = 0;
    virtual void extractionProgress(std::uint32_t done, std::uint32_t total) = 0;
    virtual void packageDamaged() = 0;
    virtual void copyStarted() = 0;
    virtual void copyProgress(std::uint32_t done, std::uint32_t total) = 0;
    virtual void copyFailed() = 0;
    virtual void installComplete() = 0;

protected:
    ~InstallationReport() = default;
};

}  // namespace package
