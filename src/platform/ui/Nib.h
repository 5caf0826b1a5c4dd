// Nibs: layout files (JSON, "<name>.nib" in a bundle) describing views to build by class name,
// their frames and properties, their subviews, constraints and gesture recognisers, and how they
// connect to each other and to the file's owner (outlets, set by key-value coding) and to
// targets (actions). Loading builds the objects, connects them, then calls awakeFromNib on each.
//
//   {
//     "objects": [ <object>, ... ],                    top-level objects, in order
//     "owner": { "outlets": {...}, "actions": [...] }   connections of the file's owner
//   }
//   <object> = {
//     "class": "ZQLoginView", "id": "form",            class by runtime name; id to refer to it
//     "frame": "{{0, 0}, {300, 400}}",
//     "properties": { "backgroundColor": "#FFFFFF", "layer.cornerRadius": 8, "font": {"size": 15},
//                     "image": {"image": "logo"}, "delegate": {"ref": "$owner"} },
//     "states": { "normal": {"title": "登录", "titleColor": "white", "image": "icon"}, "selected": {...} },
//     "subviews": [ <object>, ... ],
//     "constraints": [ {"id": "h", "first": "form", "firstAttribute": "height", "relation": "==",
//                       "second": null, "secondAttribute": "notAnAttribute", "multiplier": 1,
//                       "constant": 310, "priority": 1000} ],
//     "gestureRecognizers": [ {"class": "UITapGestureRecognizer", "actions": [...]} ],
//     "outlets": { "loginName": "nameField" },          property -> id ("$owner" is the owner)
//     "actions": [ {"selector": "login:", "target": "$owner", "events": ["touchUpInside"]},
//                  {"segue": "OtherScene", "kind": "show" | "present"} ]   storyboard scenes only
//   }
// Colours: "#RRGGBB", "#RRGGBBAA", names, {"white", "alpha"}, {"red", "green", "blue", "alpha"}.
// Fonts: {"size": 15, "weight": "bold"} or {"name": "PingFangSC-Regular", "size": 15}.
// Bad files never stop the program: problems are logged and what can be built is returned.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "platform/ui/View.h"

namespace ns {
class Bundle;
}

namespace ui {

class Nib;
using NibRef = std::shared_ptr<Nib>;

class Nib : public objc::Object {
 public:
  OBJC_CLASS(Nib)
  // The nib "<name>.nib" in the bundle (main when null); nullptr (logged) when missing or unreadable.
  static NibRef nibWithName(const std::string& name, const std::shared_ptr<ns::Bundle>& bundle);
  static NibRef nibWithData(const ns::Bytes& data, const std::shared_ptr<ns::Bundle>& bundle);

  // Builds the objects afresh, connects them (outlets of "$owner" go to `owner`), calls
  // awakeFromNib, and returns the top-level objects.
  std::vector<objc::ObjectRef> instantiateWithOwner(const objc::ObjectRef& owner, const ns::Dictionary& options);

  Nib() = default;

 private:
  ns::Dictionary document_;
  std::shared_ptr<ns::Bundle> bundle_;
  std::string name_;
};

// NSBundle's loadNibNamed:owner:options:, for the bundle given (main when null).
std::vector<objc::ObjectRef> loadNibNamed(const std::string& name, const objc::ObjectRef& owner,
                                          const std::shared_ptr<ns::Bundle>& bundle = nullptr);

namespace detail {

// Builds objects from layout-file nodes; shared by nibs and storyboards.
class LayoutBuilder {
 public:
  LayoutBuilder(std::shared_ptr<ns::Bundle> bundle, std::string fileName);

  void setObject(const std::string& id, const objc::ObjectRef& object) { objects_[id] = object; }
  objc::ObjectRef object(const std::string& id) const;
  // Makes an object of the node's class (or `fallbackClass` when the node names none or an
  // unknown one), sets its properties and builds its subviews and recognisers.
  objc::ObjectRef build(const ns::Value& node, const std::string& fallbackClass);
  // Applies properties (key paths) to an object.
  void applyProperties(const objc::ObjectRef& object, const ns::Value& properties);
  // Connects the outlets and actions a node lists (object is the node's own object), now or
  // when finishing (once every object and constraint exists).
  void connect(const objc::ObjectRef& object, const ns::Value& node);
  void connectLater(const objc::ObjectRef& object, const ns::Value& node) { noteConnections(object, node); }
  // Connects everything built so far (after every object exists), then calls awakeFromNib.
  void finish();

 private:
  void noteConnections(const objc::ObjectRef& object, const ns::Value& node);
  void connectSegue(const objc::ObjectRef& object, const ns::Value& action);
  ns::Value convertValue(const objc::ObjectRef& target, const std::string& keyPath, const ns::Value& value);
  void applyStates(const objc::ObjectRef& object, const ns::Value& states);
  void buildConstraints(const ViewRef& view, const ns::Value& list);

  std::shared_ptr<ns::Bundle> bundle_;
  std::string fileName_;
  std::map<std::string, objc::ObjectRef> objects_;
  std::vector<objc::ObjectRef> created_;
  std::vector<std::pair<objc::ObjectRef, ns::Value>> pending_;
  std::vector<std::pair<ViewRef, ns::Value>> pendingConstraints_;
};

}  // namespace detail

}  // namespace ui
