#include "ui/main_content_component.h"

// The page's children and views come with the page itself; until then the
// operations leave the empty page as it is.
void MainContentComponent::buildPage() {}
void MainContentComponent::showDirectoryView() {}
void MainContentComponent::showInstallingView() {}
void MainContentComponent::showExtractionProgress(std::uint32_t, std::uint32_t) {}
void MainContentComponent::showCopyProgress(std::uint32_t, std::uint32_t) {}
void MainContentComponent::showFinishedView() {}
void MainContentComponent::showSuccess() {}
void MainContentComponent::showErrorView() {}
void MainContentComponent::showCopyFailed() {}
void MainContentComponent::showPackageDamaged() {}
