#pragma once
// Station services that never dispose or send: for tests of what watches a
// station (windows, servers) rather than of its work.
#include <memory>
#include <string>

#include "pipeline/services.h"

namespace plotdesk::test {

class NoEngines final : public DisposeFactory {
 public:
  std::unique_ptr<DisposeService> create(int) override { return nullptr; }
  bool convertFileCode(const std::string&) override { return true; }
};

class NoLinks final : public LinkFactory {
 public:
  std::unique_ptr<LinkService> create(const LinkJob&, LinkOwner&) override { return nullptr; }
};

}  // namespace plotdesk::test
