/*
 * Turns a JSON layout document into live objects. Nib parses the document once and keeps it with
 * its bundle. Each instantiateWithOwner call runs a fresh LayoutBuilder over the "objects" array:
 * it creates each node's object by runtime class name, sets its frame, properties and button
 * states, recurses into subviews and gesture recognisers, and records ids in a table. Constraints
 * and outlet/action connections are only queued while building. finish resolves them once every
 * object exists, then calls awakeFromNib on what was created, in creation order. Problems are
 * logged and the affected piece is skipped.
 */
#include "platform/ui/Nib.h"

#include <algorithm>
#include <map>

#include "platform/core/Log.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/runtime/KeyValueCoding.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageNamed.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RuntimeSupport.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace ui {

namespace {

// Event names a layout action may give under "event" or "events"; connect ORs several into one
// mask. The map is allocated on first call and never destroyed, so the reference stays valid even
// during static destruction.
const std::map<std::string, ControlEvents>& eventNames() {
  static const std::map<std::string, ControlEvents>& names = *new std::map<std::string, ControlEvents>{
      {"touchDown", ControlEventTouchDown},
      {"touchDownRepeat", ControlEventTouchDownRepeat},
      {"touchDragInside", ControlEventTouchDragInside},
      {"touchDragOutside", ControlEventTouchDragOutside},
      {"touchDragEnter", ControlEventTouchDragEnter},
      {"touchDragExit", ControlEventTouchDragExit},
      {"touchUpInside", ControlEventTouchUpInside},
      {"touchUpOutside", ControlEventTouchUpOutside},
      {"touchCancel", ControlEventTouchCancel},
      {"valueChanged", ControlEventValueChanged},
      {"primaryActionTriggered", ControlEventPrimaryActionTriggered},
      {"editingDidBegin", ControlEventEditingDidBegin},
      {"editingChanged", ControlEventEditingChanged},
      {"editingDidEnd", ControlEventEditingDidEnd},
      {"editingDidEndOnExit", ControlEventEditingDidEndOnExit},
      {"allTouchEvents", ControlEventAllTouchEvents},
      {"allEditingEvents", ControlEventAllEditingEvents},
      {"allEvents", ControlEventAllEvents},
  };
  return names;
}

// Keys of a node's "states" dictionary; "selectedHighlighted" combines two state bits into one
// state.
const std::map<std::string, ControlState>& stateNames() {
  static const std::map<std::string, ControlState>& names = *new std::map<std::string, ControlState>{
      {"normal", ControlStateNormal},
      {"highlighted", ControlStateHighlighted},
      {"disabled", ControlStateDisabled},
      {"selected", ControlStateSelected},
      {"selectedHighlighted", ControlStateSelected | ControlStateHighlighted},
  };
  return names;
}

// "baseline" and "lastBaseline" both give LastBaseline. buildConstraints turns any name not listed
// here into NotAnAttribute.
const std::map<std::string, LayoutAttribute>& attributeNames() {
  static const std::map<std::string, LayoutAttribute>& names = *new std::map<std::string, LayoutAttribute>{
      {"notAnAttribute", LayoutAttribute::NotAnAttribute}, {"left", LayoutAttribute::Left},
      {"right", LayoutAttribute::Right},     {"top", LayoutAttribute::Top},
      {"bottom", LayoutAttribute::Bottom},   {"leading", LayoutAttribute::Leading},
      {"trailing", LayoutAttribute::Trailing}, {"width", LayoutAttribute::Width},
      {"height", LayoutAttribute::Height},   {"centerX", LayoutAttribute::CenterX},
      {"centerY", LayoutAttribute::CenterY}, {"baseline", LayoutAttribute::LastBaseline},
      {"lastBaseline", LayoutAttribute::LastBaseline}, {"firstBaseline", LayoutAttribute::FirstBaseline},
  };
  return names;
}

// Accepts a font object, a bare number (system font of that size) or a dictionary; anything else
// gives nullptr. In a dictionary, the size defaults to 17, then name, style and weight are tried
// in that order: {"size": 15, "weight": "bold"} has no name or style, so it gives the bold system
// font at 15.
FontRef fontFromValue(const ns::Value& v) {
  if (auto f = std::dynamic_pointer_cast<const Font>(v.object())) return f;
  if (v.number()) return Font::systemFontOfSize(v.number()->doubleValue());
  if (!v.isDictionary()) return nullptr;
  double size = v["size"].number() ? v["size"].number()->doubleValue() : 17;
  // A name that yields no font falls through to the style and weight checks with the same size,
  // instead of failing.
  if (v["name"].isString())
    if (auto f = Font::fontWithName(v["name"].str(), size)) return f;
  if (v["style"].isString()) return Font::preferredFontForTextStyle(v["style"].str());
  // Any other weight, or none, gives the regular system font.
  const std::string& weight = v["weight"].str();
  if (weight == "bold" || weight == "semibold" || weight == "medium" || weight == "heavy" || weight == "black")
    return Font::boldSystemFontOfSize(size);
  return Font::systemFontOfSize(size);
}

// Reports the declared type encoding of the property a key path ends at. For "layer.cornerRadius"
// it resolves "layer" on target by key-value coding, then looks up "cornerRadius" on that object's
// class; a path without a dot uses target itself. owner and lastKey are filled even when the
// lookup fails. A missing intermediate object, class or property gives an empty string, so
// convertValue leaves the value unchanged.
std::string encodingAt(const objc::ObjectRef& target, const std::string& keyPath, objc::ObjectRef* owner,
                        std::string* lastKey) {
  objc::ObjectRef obj = target;
  std::string path = keyPath;
  auto dot = path.rfind('.');
  if (dot != std::string::npos) {
    obj = objc::valueForKeyPath(*target, path.substr(0, dot)).object();
    path = path.substr(dot + 1);
  }
  if (owner) *owner = obj;
  if (lastKey) *lastKey = path;
  if (!obj) return "";
  auto cls = objc::classOf(*obj);
  if (!cls) return "";
  auto prop = cls->propertyNamed(path);
  return prop ? prop->typeEncoding() : "";
}

}  // namespace

namespace detail {

LayoutBuilder::LayoutBuilder(std::shared_ptr<ns::Bundle> bundle, std::string fileName)
    : bundle_(std::move(bundle)), fileName_(std::move(fileName)) {}

// Returns nullptr for unknown ids. The table holds "$owner" when an owner was set, node ids and
// constraint ids.
objc::ObjectRef LayoutBuilder::object(const std::string& id) const {
  auto it = objects_.find(id);
  return it == objects_.end() ? nullptr : it->second;
}

// Converts first by the value's own shape, then by the target property's declared type. Dictionary
// forms are checked as ref, color, font, image, and the first that matches wins whatever the
// property is. A failed conversion returns an empty Value, and that empty Value is still set on
// the property.
ns::Value LayoutBuilder::convertValue(const objc::ObjectRef& target, const std::string& keyPath, const ns::Value& value) {
  if (value.isDictionary()) {
    if (value["ref"].isString()) {
      auto o = object(value["ref"].str());
      if (!o) ns::Log("Layout file %@: no object with id \"%@\"", fileName_, value["ref"].str());
      return o ? ns::Value(o) : ns::Value();
    }
    if (!value["color"].isNil()) {
      auto c = colorFromValue(value["color"]);
      return c ? ns::Value(std::static_pointer_cast<objc::Object>(c)) : ns::Value();
    }
    if (!value["font"].isNil()) {
      auto f = fontFromValue(value["font"]);
      return f ? ns::Value(std::static_pointer_cast<objc::Object>(std::const_pointer_cast<Font>(f))) : ns::Value();
    }
    if (value["image"].isString()) {
      auto i = imageNamed(value["image"].str(), bundle_);
      if (!i) ns::Log("Could not load the \"%@\" image referenced from a nib in the bundle with identifier \"%@\"",
                      value["image"].str(), bundle_ ? bundle_->bundleIdentifier() : std::string("(null)"));
      return i ? ns::Value(std::static_pointer_cast<objc::Object>(i)) : ns::Value();
    }
  }
  // Plain values become the objects the property takes.
  std::string encoding = encodingAt(target, keyPath, nullptr, nullptr);
  // A colour-typed property turns a plain value such as "#FFFFFF" into a colour object. Nil and
  // null skip this branch and pass on unchanged, so such a property can be cleared.
  if (encoding == "@\"UIColor\"" && !value.isNil() && !value.isNull()) {
    auto c = colorFromValue(value);
    if (!c) ns::Log("Layout file %@: unreadable colour for %@", fileName_, keyPath);
    return c ? ns::Value(std::static_pointer_cast<objc::Object>(c)) : ns::Value();
  }
  // There is no nil check here: a nil or unreadable value gives nullptr from fontFromValue, so the
  // property is set to an empty value.
  if (encoding == "@\"UIFont\"") {
    auto f = fontFromValue(value);
    return f ? ns::Value(std::static_pointer_cast<objc::Object>(std::const_pointer_cast<Font>(f))) : ns::Value();
  }
  // Only strings are looked up as image names; any other value for an image property is passed on
  // as it is.
  if (encoding == "@\"UIImage\"" && value.isString()) {
    auto i = imageNamed(value.str(), bundle_);
    return i ? ns::Value(std::static_pointer_cast<objc::Object>(i)) : ns::Value();
  }
  return value;
}

// Each key is a key path, converted and set in turn. A failed set is logged and the remaining keys
// are still applied. A null object or a non-dictionary properties value does nothing.
void LayoutBuilder::applyProperties(const objc::ObjectRef& object, const ns::Value& properties) {
  auto dict = properties.dictionary();
  if (!object || !dict) return;
  for (auto& [k, v] : *dict) {
    std::string key = k.str();
    ns::Value value = convertValue(object, key, v);
    ns::ErrorRef error;
    if (!objc::setValueForKeyPath(*object, value, key, &error))
      ns::Log("Layout file %@: [<%@ %p> setValue:forKeyPath:] failed for \"%@\": %@", fileName_, object->className(),
              static_cast<const void*>(object.get()), key, error ? error->localizedDescription() : std::string("unknown error"));
  }
}

// Only buttons use "states"; other objects ignore it. An unknown state name is logged and skipped.
// An unreadable titleColor or missing image reaches the setter as nullptr for that state.
void LayoutBuilder::applyStates(const objc::ObjectRef& object, const ns::Value& states) {
  auto button = std::dynamic_pointer_cast<Button>(object);
  auto dict = states.dictionary();
  if (!button || !dict) return;
  for (auto& [k, v] : *dict) {
    auto it = stateNames().find(k.str());
    if (it == stateNames().end()) {
      ns::Log("Layout file %@: unknown control state \"%@\"", fileName_, k.str());
      continue;
    }
    ControlState s = it->second;
    if (v["title"].isString()) button->setTitle(v["title"].str(), s);
    if (!v["titleColor"].isNil()) button->setTitleColor(colorFromValue(v["titleColor"]), s);
    if (v["image"].isString()) button->setImage(imageNamed(v["image"].str(), bundle_), s);
    if (v["backgroundImage"].isString()) button->setBackgroundImage(imageNamed(v["backgroundImage"].str(), bundle_), s);
  }
}

// If the class is unknown, the error is logged and fallbackClass is used. If that also fails,
// nothing is recorded and nullptr is returned. The object is registered and appended to created_
// before its subviews are built, so parents precede their children when finish wakes them.
objc::ObjectRef LayoutBuilder::build(const ns::Value& node, const std::string& fallbackClass) {
  if (!node.isDictionary()) {
    ns::Log("Layout file %@: an object entry is not a dictionary", fileName_);
    return nullptr;
  }
  std::string className = node["class"].isString() ? node["class"].str() : fallbackClass;
  auto cls = objc::getClass(className);
  objc::ObjectRef obj = cls ? cls->createInstance() : nullptr;
  if (!obj) {
    ns::Log("Unknown class %@ in layout file %@.", className, fileName_);
    if (auto fallback = objc::getClass(fallbackClass)) obj = fallback->createInstance();
    if (!obj) return nullptr;
  }
  // A repeated id replaces the earlier object in the table, so later references reach the last one
  // built.
  if (node["id"].isString()) objects_[node["id"].str()] = obj;
  created_.push_back(obj);
  // Views get frame, properties, states, subviews, recognisers and constraints. Other objects,
  // such as recognisers or bar items, only get properties.
  if (auto view = std::dynamic_pointer_cast<View>(obj)) {
    if (node["frame"].isString()) view->setFrame(cg::rectFromString(node["frame"].str()));
    applyProperties(obj, node["properties"]);
    applyStates(obj, node["states"]);
    if (auto subs = node["subviews"].array()) {
      // A cell's own views go into its content view, as laid out cells hold them.
      ViewRef holder = view;
      if (auto cell = std::dynamic_pointer_cast<TableViewCell>(view)) holder = cell->contentView();
      else if (auto item = std::dynamic_pointer_cast<CollectionViewCell>(view)) holder = item->contentView();
      if (!holder) holder = view;
      // If the content view is not already a child of the cell, it is inserted first among the
      // cell's subviews.
      if (holder != view && holder->superview() != view) view->insertSubviewAtIndex(holder, 0);
      for (auto& s : *subs) {
        // Subviews default to the "UIView" class. A built object that is not a view is not added,
        // but it stays registered and in created_ because build already ran.
        if (auto sub = std::dynamic_pointer_cast<View>(build(s, "UIView"))) holder->addSubview(sub);
        else if (s.isDictionary()) ns::Log("Layout file %@: a subview of %@ is not a view", fileName_, className);
      }
    }
    // Recognisers default to the tap recogniser class; objects that are not recognisers are
    // dropped silently.
    if (auto recognizers = node["gestureRecognizers"].array())
      for (auto& g : *recognizers)
        if (auto r = std::dynamic_pointer_cast<GestureRecognizer>(build(g, "UITapGestureRecognizer"))) view->addGestureRecognizer(r);
    // Constraints are queued because they may name views whose ids appear later in the file.
    if (node["constraints"].isArray()) pendingConstraints_.emplace_back(view, node["constraints"]);
  } else {
    applyProperties(obj, node["properties"]);
  }
  // Outlets and actions are only noted here; they are wired in finish, once every id is known.
  noteConnections(obj, node);
  return obj;
}

// Only nodes that list outlets or actions are queued, each with its whole node.
void LayoutBuilder::noteConnections(const objc::ObjectRef& object, const ns::Value& node) {
  if (!node["outlets"].isNil() || !node["actions"].isNil()) pending_.emplace_back(object, node);
}

// A missing "first" or "$self" means the view that holds the list. Other ids must resolve to
// views. An unresolvable first skips the constraint; an absent or unresolvable second gives a null
// item. For example, first "form", height, "==", second null, constant 310 gives form.height ==
// 310.
void LayoutBuilder::buildConstraints(const ViewRef& view, const ns::Value& list) {
  auto constraints = list.array();
  if (!constraints) return;
  for (auto& c : constraints->values()) {
    auto item = [&](const char* key) -> ViewRef {
      if (!c[key].isString()) return nullptr;
      const std::string& id = c[key].str();
      if (id == "$self") return view;
      auto v = std::dynamic_pointer_cast<View>(object(id));
      if (!v) ns::Log("Layout file %@: constraint item \"%@\" is not a view", fileName_, id);
      return v;
    };
    auto attr = [&](const char* key) {
      auto it = attributeNames().find(c[key].str("notAnAttribute"));
      return it == attributeNames().end() ? LayoutAttribute::NotAnAttribute : it->second;
    };
    ViewRef first = c["first"].isNil() ? view : item("first");
    if (!first) continue;
    ViewRef second = item("second");
    // Any relation other than "<=" or ">=", including a misspelt one, becomes Equal. Multiplier
    // defaults to 1 and constant to 0.
    std::string rel = c["relation"].str("==");
    LayoutRelation relation = rel == "<=" ? LayoutRelation::LessThanOrEqual
                              : rel == ">=" ? LayoutRelation::GreaterThanOrEqual
                                            : LayoutRelation::Equal;
    double multiplier = c["multiplier"].number() ? c["multiplier"].number()->doubleValue() : 1;
    double constant = c["constant"].number() ? c["constant"].number()->doubleValue() : 0;
    auto constraint = LayoutConstraint::constraintWithItem(first, attr("firstAttribute"), relation, second,
                                                           attr("secondAttribute"), multiplier, constant);
    // Priority is set only when it is given as a number.
    if (c["priority"].number()) constraint->setPriority(static_cast<float>(c["priority"].number()->doubleValue()));
    // Constraint ids share the object table. Constraints are built in finish before connections,
    // so outlets naming a constraint resolve.
    if (c["id"].isString()) {
      objects_[c["id"].str()] = constraint;
      constraint->setIdentifier(c["id"].str());
    }
    // The constraint is added to the view that listed it, not to its first item.
    view->addConstraint(constraint);
  }
}

// Outlets are set by key, not by key path. A string names one object; an array becomes an
// ns::Array of the ids it finds, and unknown ids are dropped silently. Other shapes set an empty
// value. A failed set is logged and the loop goes on.
void LayoutBuilder::connect(const objc::ObjectRef& object, const ns::Value& node) {
  if (!object) return;
  if (auto outlets = node["outlets"].dictionary()) {
    for (auto& [k, v] : *outlets) {
      ns::Value target;
      if (v.isString()) {
        auto o = this->object(v.str());
        if (!o) {
          ns::Log("Layout file %@: outlet \"%@\" names no object (\"%@\")", fileName_, k.str(), v.str());
          continue;
        }
        target = ns::Value(o);
      } else if (auto ids = v.array()) {
        ns::Array collection;
        for (auto& id : *ids)
          if (auto o = this->object(id.str())) collection.addObject(ns::Value(o));
        target = ns::Value(collection);
      }
      ns::ErrorRef error;
      if (!objc::setValueForKey(*object, target, k.str(), &error))
        ns::Log("[<%@ %p> setValue:forUndefinedKey:]: this class is not key value coding-compliant for the key %@.",
                object->className(), static_cast<const void*>(object.get()), k.str());
    }
  }
  // Segue entries go to connectSegue. Other actions need a selector, and their target defaults to
  // "$owner". "$firstResponder" passes a null target; any other unknown target is logged and
  // skipped.
  if (auto actions = node["actions"].array()) {
    for (auto& a : *actions) {
      if (a["segue"].isString()) {
        connectSegue(object, a);
        continue;
      }
      std::string selector = a["selector"].str();
      if (selector.empty()) continue;
      std::string targetId = a["target"].str("$owner");
      objc::ObjectRef target = targetId == "$firstResponder" ? nullptr : this->object(targetId);
      if (!target && targetId != "$firstResponder") {
        ns::Log("Layout file %@: action %@ names no target (\"%@\")", fileName_, selector, targetId);
        continue;
      }
      if (auto control = std::dynamic_pointer_cast<Control>(object)) {
        ControlEvents events = 0;
        auto addEvent = [&](const std::string& name) {
          auto it = eventNames().find(name);
          if (it == eventNames().end()) ns::Log("Layout file %@: unknown control event \"%@\"", fileName_, name);
          else events |= it->second;
        };
        if (auto list = a["events"].array())
          for (auto& e : *list) addEvent(e.str());
        if (a["event"].isString()) addEvent(a["event"].str());
        // If no event name could be read, text fields use editing-did-end-on-exit and other
        // controls use touch-up-inside. So {"selector": "login:"} on a button sends login: to the
        // owner on touch-up-inside.
        if (events == 0) events = std::dynamic_pointer_cast<TextField>(object) ? ControlEventEditingDidEndOnExit : ControlEventTouchUpInside;
        control->addTarget(target, selector, events);
      } else if (auto recognizer = std::dynamic_pointer_cast<GestureRecognizer>(object)) {
        recognizer->addTarget(target, selector);
      } else if (auto item = std::dynamic_pointer_cast<BarButtonItem>(object)) {
        item->setTarget(target);
        item->setAction(selector);
      } else {
        ns::Log("Layout file %@: %@ cannot send actions", fileName_, object->className());
      }
    }
  }
}

// A storyboard's own connection from a control to another scene of the same storyboard: "show"
// pushes the scene on the owner's navigation controller (presents it when there is none),
// "present" presents it modally.
void LayoutBuilder::connectSegue(const objc::ObjectRef& object, const ns::Value& action) {
  // Needs a control as the source and "$owner" as a view controller, as in a storyboard scene.
  // Otherwise the error is logged and nothing is connected.
  auto control = std::dynamic_pointer_cast<Control>(object);
  auto owner = std::dynamic_pointer_cast<ViewController>(this->object("$owner"));
  if (!control || !owner) {
    ns::Log("Layout file %@: segue to %@ needs a control in a storyboard scene", fileName_, action["segue"].str());
    return;
  }
  // An unknown event name here falls back silently to touch-up-inside.
  ControlEvents events = ControlEventTouchUpInside;
  if (action["event"].isString()) {
    auto it = eventNames().find(action["event"].str());
    if (it != eventNames().end()) events = it->second;
  }
  // The handler holds the owner only weakly; once the owner is gone, a tap does nothing.
  std::weak_ptr<ViewController> weakOwner = owner;
  std::string destination = action["segue"].str();
  std::string kind = action["kind"].str("show");
  control->addHandler(
      [weakOwner, destination, kind](const ControlRef&, const EventRef&) {
        auto source = weakOwner.lock();
        auto storyboard = source ? source->storyboard() : nullptr;
        if (!storyboard) return;
        // A new destination controller is instantiated on every tap; an unknown identifier does
        // nothing.
        auto next = storyboard->instantiateViewControllerWithIdentifier(destination);
        if (!next) return;
        auto navigation = source->navigationController();
        // Any kind other than "show", or "show" without a navigation controller, presents modally.
        if (kind == "show" && navigation) {
          navigation->pushViewController(next, true);
        } else {
          source->presentViewController(next, true);
        }
      },
      events);
}

// Constraints are built before connections, so outlets can reach constraint ids. Each queue is
// cleared after use, so a second call does not repeat work.
void LayoutBuilder::finish() {
  for (auto& [view, list] : pendingConstraints_) buildConstraints(view, list);
  pendingConstraints_.clear();
  for (auto& [object, node] : pending_) connect(object, node);
  pending_.clear();
  // Every object is connected before any of them wakes.
  for (auto& o : created_) {
    // Views are checked before view controllers. Other created objects, such as recognisers or bar
    // items, get no awakeFromNib.
    if (auto v = std::dynamic_pointer_cast<View>(o)) v->awakeFromNib();
    else if (auto c = std::dynamic_pointer_cast<ViewController>(o)) c->awakeFromNib();
  }
  created_.clear();
}

}  // namespace detail

// ---- nibs ----

NibRef Nib::nibWithData(const ns::Bytes& data, const std::shared_ptr<ns::Bundle>& bundle) {
  // The top level must parse to a JSON object, otherwise the parser's error is logged. A null
  // bundle means the main bundle. name_ stays empty, so logs from instantiation name the file
  // "(data)".
  ns::ErrorRef error;
  ns::Value doc = ns::JSONSerialization::JSONObjectWithData(data, 0, &error);
  auto dict = doc.dictionary();
  if (!dict) {
    ns::Log("Could not read a nib: %@", error ? error->localizedDescription() : std::string("not a JSON object"));
    return nullptr;
  }
  auto nib = std::make_shared<Nib>();
  nib->document_ = *dict;
  nib->bundle_ = bundle ? bundle : ns::Bundle::mainBundle();
  return nib;
}

// Looks up "<name>.nib" in the bundle. A missing path, unreadable data or a non-object document
// each log and return nullptr.
NibRef Nib::nibWithName(const std::string& name, const std::shared_ptr<ns::Bundle>& bundleRef) {
  auto bundle = bundleRef ? bundleRef : ns::Bundle::mainBundle();
  auto path = bundle ? bundle->pathForResource(name, "nib") : std::nullopt;
  if (!path) {
    ns::Log("Could not load NIB in bundle: '%@' with name '%@'", bundle ? bundle->bundlePath() : std::string("(null)"), name);
    return nullptr;
  }
  auto data = ns::FileManager::defaultManager()->contentsAtPath(*path);
  if (!data) {
    ns::Log("Could not read NIB file %@", *path);
    return nullptr;
  }
  auto nib = nibWithData(*data, bundle);
  if (nib) nib->name_ = name;
  else ns::Log("NIB %@ in bundle %@ is not a readable layout file", name, bundle->bundlePath());
  return nib;
}

// Each call uses a new builder, so objects and ids never carry over between calls. The options are
// unused. The owner is registered as "$owner" before building, so property refs to it resolve at
// once. Nodes that fail to build are left out, so the result can be shorter than "objects".
std::vector<objc::ObjectRef> Nib::instantiateWithOwner(const objc::ObjectRef& owner, const ns::Dictionary&) {
  detail::LayoutBuilder builder(bundle_, name_.empty() ? std::string("(data)") : name_ + ".nib");
  if (owner) builder.setObject("$owner", owner);
  std::vector<objc::ObjectRef> top;
  ns::Value doc(document_);
  if (auto objects = doc["objects"].array())
    for (auto& node : *objects)
      if (auto o = builder.build(node, "UIView")) top.push_back(o);
  // The owner's connections are queued last, after every node's, and run in finish. The owner is
  // not in created_, so it gets no awakeFromNib.
  if (owner && doc["owner"].isDictionary()) builder.connectLater(owner, doc["owner"]);
  builder.finish();
  return top;
}

std::vector<objc::ObjectRef> loadNibNamed(const std::string& name, const objc::ObjectRef& owner,
                                          const std::shared_ptr<ns::Bundle>& bundle) {
  auto nib = Nib::nibWithName(name, bundle);
  // An empty vector means the nib could not be found or read.
  return nib ? nib->instantiateWithOwner(owner, {}) : std::vector<objc::ObjectRef>{};
}

// Registers Nib under the runtime class name shown, with no key-value accessors.
OBJC_REGISTER_NAMED(Nib, "UINib", "NSObject") {}

}  // namespace ui
