({get x() { throw new Error('boom'); }, y: [1, {get z() { return new Uint8Array(4); }}]})
