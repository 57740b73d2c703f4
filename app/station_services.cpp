#include "app/station_services.h"

#include <iostream>

#include "config/settings_store.h"
#include "engine/dispose_engine.h"
#include "engine/file_code_converter.h"
#include "app/link_settings_reader.h"
#include "links/link_registry.h"
#include "ui/preview.h"

namespace plotdesk {
namespace {

class EngineOwner final : public engine::DisposeOwner {
 public:
  explicit EngineOwner(plotdesk::DisposeOwner& owner) : owner_(owner) {}
  void disposeProgress(int percent) override { owner_.setProgress(percent); }
  bool disposeCancelled() const override { return owner_.stopRequested(); }
  void appendDisposedOutput(const std::string& item) override { owner_.addOutput(item); }

 private:
  plotdesk::DisposeOwner& owner_;
};

class EngineService final : public DisposeService {
 public:
  explicit EngineService(std::string folder) : folder_(std::move(folder)) {}
  bool dispose(const DisposeJob& job, plotdesk::DisposeOwner& owner) override {
    // The settings are read per job, so a changed setting takes effect for the next one.
    engine::DisposeSettings settings = engine::readDisposeSettings(SettingsStore(folder_).snapshot());
    auto engine = engine::makeDisposeEngine(settings);
    if (!engine) {
      report(job.source, engine.error());
      return false;
    }
    EngineOwner bridge(owner);
    Status s = (*engine)->dispose({job.source, job.disposeFolder, job.timestampName}, bridge);
    if (!s) report(job.source, s.error());
    return s.ok();
  }

 private:
  // The list row only says "File Dispose fail."; the operator's console gets the reason.
  static void report(const std::string& source, const std::string& why) {
    std::cerr << "plotdesk: dispose of " << source << " failed: " << why << "\n";
  }
  std::string folder_;
};

// One send through the link family of the job's transfer type, with the
// settings read once for this send (the cut-end wait's polls reuse them).
class LinkAdapter final : public LinkService {
 public:
  LinkAdapter(const LinkFamily& family, const LinkJob& job, LinkOwner& owner, LinkContext context)
      : family_(family), owner_(owner), context_(std::move(context)) {
    link_ = makeMachineLink(job.transferType, owner_, job.path, job.size, context_);
  }
  SendResult transfer() override { return link_->transfer(); }
  SendResult waitForCutEnd(const std::function<void(const std::string&)>& status) override {
    if (!family_.waitForCutEnd) return {SendOutcome::Ok, {}};
    return family_.waitForCutEnd(owner_, context_, status);
  }

 private:
  const LinkFamily& family_;
  LinkOwner& owner_;
  LinkContext context_;
  std::unique_ptr<MachineLink> link_;
};

}  // namespace

std::unique_ptr<DisposeService> EngineDisposeFactory::create(int) {
  // The engine itself picks the paginating or the older engine from the settings.
  return std::make_unique<EngineService>(folder_);
}

bool EngineDisposeFactory::convertFileCode(const std::string& path) {
  std::string codePage = SettingsStore(folder_).System_CodePage();
  engine::FileCodeConverter converter(path, path, codePage);
  return converter.convert().ok();
}

std::unique_ptr<LinkService> MachineLinkFactory::create(const LinkJob& job, LinkOwner& owner) {
  const LinkFamily* family = findLinkFamily(job.transferType);
  if (!family) return nullptr;
  return std::make_unique<LinkAdapter>(*family, job, owner, LinkContext{readLinkSettings(folder_), &clock_});
}

void PreviewSinkAdapter::show(const std::string& path) {
  (void)control_.showFile(path, SettingsStore(folder_).AutoRotateAngle());
}

void PreviewSinkAdapter::clear() { control_.clear(); }

}  // namespace plotdesk
