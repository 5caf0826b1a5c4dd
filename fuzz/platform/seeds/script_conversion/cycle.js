var c = {name: 'c\ud83d\ude00', n: 1.5, t: true, u: null}; c.self = c; c.list = [c, 'x']; c
