// The cashier pages' side of the client bridge. Pages register listeners for the client's
// events ("h5BackAction", "h5PageFinished") and send commands by navigating to
// "apayjsbridge://<command>?<query>".
(function () {
  if (window.APayJSBridge) return;
  var listeners = {};
  function send(command, query) {
    window.location.href = 'apayjsbridge://' + command + (query ? '?' + query : '');
  }
  window.APayJSBridge = {
    addListener: function (name, fn) { (listeners[name] = listeners[name] || []).push(fn); },
    hasListener: function (name) { return !!(listeners[name] && listeners[name].length); },
    callListener: function (name) {
      var list = listeners[name] || [];
      for (var i = 0; i < list.length; i++) list[i]();
      return list.length > 0;
    },
    call: function (func, data) {
      send('callNativeFunc', 'func=' + func + '&cbId=0&data=' + encodeURIComponent(JSON.stringify(data || {})));
    },
    exit: function (result) { send('onExit', 'result=' + encodeURIComponent(result || '')); },
    setTitle: function (title) { send('setTitle', 'title=' + encodeURIComponent(title)); }
  };
  // The back button asks the page first; "true" means the page went back by itself.
  window.apayjsbridgeH5BackAction = function () {
    return window.APayJSBridge.callListener('h5BackAction') ? 'true' : 'false';
  };
})();
