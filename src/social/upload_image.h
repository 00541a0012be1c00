#pragma once

// An image handed to an API request as a parameter value: a bitmap held as
// its PNG encoding, which is what an upload sends.

#include <memory>
#include <string>

#include "platform/core/value.h"

namespace flumora::social {

class UploadImage final : public Object {
 public:
  explicit UploadImage(std::string pngData) : png_(std::move(pngData)) {}
  static Value make(std::string pngData) {
    return Value(std::make_shared<const UploadImage>(std::move(pngData)));
  }

  const std::string& pngRepresentation() const { return png_; }
  std::string className() const override { return "Image"; }
  std::string description() const override {
    return "<Image, " + std::to_string(png_.size()) + " bytes of PNG>";
  }

 private:
  std::string png_;
};

}  // namespace flumora::social
