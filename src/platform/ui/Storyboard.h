// Storyboards: layout files (JSON, "<name>.storyboard" in a bundle) with one scene per screen,
// each a controller made by class name under its storyboard identifier. A scene's controller is
// made (with its properties and awakeFromNib) when asked for; its view is built from the scene,
// and its outlets connected, when the view is first needed.
//
//   {
//     "initialViewController": "ZQAlterLoginVC",
//     "scenes": [
//       { "identifier": "ZQAlterLoginVC", "class": "ZQAlterLoginVC",
//         "properties": { "title": "登录" },
//         "view": <object as in a nib>,
//         "outlets": { "loginView": "form" }, "actions": [...],
//         "rootViewController": "SomeIdentifier" }      navigation controllers only
//     ]
//   }
#pragma once

#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/ViewController.h"

namespace ns {
class Bundle;
}

namespace ui {

class Storyboard;
using StoryboardRef = std::shared_ptr<Storyboard>;

class Storyboard : public objc::Object {
 public:
  OBJC_CLASS(Storyboard)
  // nullptr (logged) when the file is missing or unreadable.
  static StoryboardRef storyboardWithName(const std::string& name, const std::shared_ptr<ns::Bundle>& bundle);
  static StoryboardRef storyboardWithData(const ns::Bytes& data, const std::string& name,
                                          const std::shared_ptr<ns::Bundle>& bundle);

  ViewControllerRef instantiateInitialViewController();
  // nullptr (logged) when there is no scene with that identifier.
  ViewControllerRef instantiateViewControllerWithIdentifier(const std::string& identifier);

  const std::string& name() const { return name_; }
  // Internal: builds a scene controller's view (called from its loadView).
  bool loadViewOfController(const ViewControllerRef& controller, const std::string& identifier);

  Storyboard() = default;

 private:
  ns::Value sceneFor(const std::string& identifier) const;
  ns::Dictionary document_;
  std::shared_ptr<ns::Bundle> bundle_;
  std::string name_;
};

}  // namespace ui
