new Proxy({}, {ownKeys: function () { return ['a', 'b']; }, get: function () { for (;;) {} }})
