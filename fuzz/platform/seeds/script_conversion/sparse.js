var s = []; s[99999] = 1; var a = []; for (var i = 0; i < 10; i++) a.push(s); a
