var o = {}; for (var i = 0; i < 30; i++) o = {a: o, b: o}; o
