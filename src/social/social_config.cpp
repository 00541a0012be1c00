#include "social/social_config.h"

#include "social/sn_contract.h"

namespace flumora::social {

SocialConfig SocialConfig::forService(std::string_view origin) {
  std::string base(origin);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return SocialConfig{base + std::string(kSNDialogPath), base + std::string(kSNGraphPath),
                      base + std::string(kSNRestPath), base};
}

SocialConfig SocialConfig::defaults() {
  return forService("https://127.0.0.1:" + std::to_string(kDefaultServicePort));
}

}  // namespace flumora::social
