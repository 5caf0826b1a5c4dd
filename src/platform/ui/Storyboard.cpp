/*
 * Reads a JSON storyboard from a bundle resource or from raw bytes and builds view controllers
 * from its scenes. storyboardWithName finds and reads the file, then hands the bytes to
 * storyboardWithData, which keeps the top-level dictionary, the bundle and the name.
 * instantiateViewControllerWithIdentifier finds the scene with sceneFor and builds only the
 * controller node. It records the storyboard and identifier on the controller.
 * loadViewOfController later builds that scene's view, with the controller as "$owner", and
 * connects its outlets. A controller must therefore be instantiated before its view is loaded, and
 * the document is never changed after loading.
 */
#include "platform/ui/Storyboard.h"
#include "platform/ui/MainThread.h"

#include "platform/core/Log.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"

namespace ui {

StoryboardRef Storyboard::storyboardWithData(const ns::Bytes& data, const std::string& name,
                                             const std::shared_ptr<ns::Bundle>& bundle) {
  ns::ErrorRef error;
  // error is only filled when parsing fails; a document that parses to an array or scalar gives no
  // dictionary and is rejected with the fallback message.
  ns::Value doc = ns::JSONSerialization::JSONObjectWithData(data, 0, &error);
  auto dict = doc.dictionary();
  if (!dict) {
    ns::Log("Could not read the storyboard '%@': %@", name,
            error ? error->localizedDescription() : std::string("not a JSON object"));
    return nullptr;
  }
  auto s = std::make_shared<Storyboard>();
  s->document_ = *dict;
  // A null bundle falls back to the main bundle, so every builder made later has a bundle to
  // resolve resources from.
  s->bundle_ = bundle ? bundle : ns::Bundle::mainBundle();
  s->name_ = name;
  return s;
}

StoryboardRef Storyboard::storyboardWithName(const std::string& name, const std::shared_ptr<ns::Bundle>& bundleRef) {
  auto bundle = bundleRef ? bundleRef : ns::Bundle::mainBundle();
  // The bundle can still be null when there is no main bundle; the path is then empty and the log
  // prints "(null)".
  auto path = bundle ? bundle->pathForResource(name, "storyboard") : std::nullopt;
  if (!path) {
    ns::Log("Could not find a storyboard named '%@' in bundle %@", name, bundle ? bundle->bundlePath() : std::string("(null)"));
    return nullptr;
  }
  auto data = ns::FileManager::defaultManager()->contentsAtPath(*path);
  if (!data) {
    ns::Log("Could not read the storyboard file %@", *path);
    return nullptr;
  }
  return storyboardWithData(*data, name, bundle);
}

// Linear scan of "scenes": scenes without a string "identifier" are skipped, the first match wins
// so a later duplicate is never reached, and a nil Value means none.
ns::Value Storyboard::sceneFor(const std::string& identifier) const {
  ns::Value doc(document_);
  if (auto scenes = doc["scenes"].array())
    for (auto& s : *scenes)
      if (s["identifier"].isString() && s["identifier"].str() == identifier) return s;
  return ns::Value();
}

ViewControllerRef Storyboard::instantiateInitialViewController() {
  ns::Value doc(document_);
  if (!doc["initialViewController"].isString()) {
    ns::Log("The storyboard '%@' has no initial view controller", name_);
    return nullptr;
  }
  return instantiateViewControllerWithIdentifier(doc["initialViewController"].str());
}

ViewControllerRef Storyboard::instantiateViewControllerWithIdentifier(const std::string& identifier) {
  UI_ASSERT_MAIN();
  ns::Value scene = sceneFor(identifier);
  if (scene.isNil()) {
    ns::Log("Storyboard (<UIStoryboard: %p>) doesn't contain a view controller with identifier '%@'",
            static_cast<const void*>(this), identifier);
    return nullptr;
  }
  // The builder gets the bundle and the storyboard's file name; each instantiation uses a fresh
  // builder, so objects are not shared between calls.
  detail::LayoutBuilder builder(bundle_, name_ + ".storyboard");
  // The scene's own node without its view: the view is built when the controller needs it.
  ns::Dictionary controllerNode = scene.dictionary()->mutableCopy();
  controllerNode.removeObjectForKey("view");
  controllerNode.removeObjectForKey("outlets");
  controllerNode.removeObjectForKey("actions");
  // The cast fails, logged below, when the scene's class builds something that is not a
  // ViewController.
  auto controller = std::dynamic_pointer_cast<ViewController>(builder.build(ns::Value(controllerNode), "UIViewController"));
  if (!controller) {
    ns::Log("Storyboard '%@': scene '%@' is not a view controller", name_, identifier);
    return nullptr;
  }
  // Recording the storyboard and identifier is what lets the controller's loadView call back into
  // loadViewOfController with the right scene.
  controller->setStoryboardInternal(sharedFromThis<Storyboard>(), identifier);
  // Only navigation controllers read "rootViewController"; it names another scene, built by a
  // recursive call, and a failed lookup leaves the navigation controller without a root.
  if (auto nav = std::dynamic_pointer_cast<NavigationController>(controller); nav && scene["rootViewController"].isString()) {
    if (auto root = instantiateViewControllerWithIdentifier(scene["rootViewController"].str())) nav->setRootViewController(root);
  }
  builder.finish();
  return controller;
}

bool Storyboard::loadViewOfController(const ViewControllerRef& controller, const std::string& identifier) {
  ns::Value scene = sceneFor(identifier);
  // false when the scene is gone or has no view object, leaving the caller to make the view some
  // other way.
  if (scene.isNil() || !scene["view"].isDictionary()) return false;
  detail::LayoutBuilder builder(bundle_, name_ + ".storyboard");
  // Registering the controller as "$owner" before building lets view nodes and outlet targets
  // refer to it.
  builder.setObject("$owner", controller);
  auto view = std::dynamic_pointer_cast<View>(builder.build(scene["view"], "UIView"));
  if (!view) return false;
  // The view is set before connectLater, which gets the whole scene because the outlets and
  // actions are still there.
  controller->setView(view);
  builder.connectLater(controller, scene);
  builder.finish();
  return true;
}

OBJC_REGISTER_NAMED(Storyboard, "UIStoryboard", "NSObject") {}

}  // namespace ui
