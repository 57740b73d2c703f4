#pragma once
// The one table that says what each transfer type does: how its link is
// built and what the print worker does around a send. Nothing else decides
// by transfer type.
#include <functional>
#include <memory>
#include <string>

#include "links/machine_link.h"

namespace plotdesk {

// When the print worker shows the file in the preview before a send, or
// clears the preview after it.
enum class PreviewUse {
  Never,
  WhenPrintPreview,  // only with Print_Preview 1
  Always,
  UnlessOldProgram,  // always, except on a machine running the old program
};

struct LinkCapabilities {
  PreviewUse showBefore = PreviewUse::Never;
  PreviewUse clearAfter = PreviewUse::Never;
  // After a successful send with IC_CutState 1, wait until the machine has
  // cut the job (never on a machine running the old program when false).
  bool cutEndWait = false;
  bool cutEndWaitInOldProgramMode = false;
  // The link asks the machine before anything is shown or sent.
  bool readinessCheck = false;
};

using LinkMaker = std::unique_ptr<MachineLink> (*)(LinkOwner& owner, const std::string& path, long long fileSize,
                                                   const LinkContext& context);
using CutEndWaiter = SendResult (*)(LinkOwner& owner, const LinkContext& context,
                                    const std::function<void(const std::string&)>& status);

struct LinkFamily {
  int transferType;
  const char* name;  // names the link in messages
  LinkCapabilities caps;
  // Null for a family this build does not have yet: its sends fail with a
  // message naming the missing link.
  LinkMaker make = nullptr;
  CutEndWaiter waitForCutEnd = nullptr;  // set where caps.cutEndWait is
};

// The family of `transferType`; nullptr for a type outside 1..7.
const LinkFamily* findLinkFamily(int transferType);

// Print_Preview and OldProram_Mode decide the conditional uses.
bool usesPreview(PreviewUse use, bool printPreview, bool oldProgramMode);
// True when the family waits for the cut end after a successful send (IC_CutState 1).
bool waitsForCutEnd(const LinkFamily& family, bool icCutState, bool oldProgramMode);

// The link for `transferType`. Types without a link in this build give a link
// whose transfer fails with a message naming what is missing; unknown types
// fail with an empty message.
std::unique_ptr<MachineLink> makeMachineLink(int transferType, LinkOwner& owner, const std::string& path,
                                             long long fileSize, const LinkContext& context = {});

}  // namespace plotdesk
