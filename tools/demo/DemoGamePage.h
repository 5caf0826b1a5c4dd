// The demo's game page: a small ES5 page that drives the host through SJsToClient.call and shows
// every event the host sends back through SClientToJs, logging both directions to the console.
#pragma once

namespace demo {

// The demo's HTTPS page server registers its handler for kGamePage on this path, and the host's
// "page" URL in the start-up file is built from it, so both uses must go through this one
// constant. No other route is registered on that server, so a different path in either place would
// leave the host without the game page.
inline constexpr const char* kGamePagePath = "/index/7c1e04f9a2b85d36e0f4a9c2b7d13e58";

// The demo tool reads the host's output for this page's console text, so changing a message breaks
// its checks. It looks for "page sends", "page receives", "demo: every command sent" and "page
// clock +". It also reads the number right after "page clock +" as a count of milliseconds. The
// player script waits for the shown texts "action 3 (login success)", "paid 1 order" and "paid 2
// orders". For example, a one-second tick that logs "page clock +2004 ms" falls inside the 1700 to
// 2300 range that the demo accepts as a twofold speed-up.
inline constexpr const char* kGamePage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Quorlen demo</title></head>
<body>
<h1>Quorlen demo</h1>
<div id="status">waiting for the host</div>
<ul id="events"></ul>
<script>
  var names = { '1': 'init success', '2': 'init failure', '3': 'login success', '4': 'login failure',
                '5': 'logged out for an account switch', '6': 'account switch failure', '7': 'pay success',
                '8': 'pay failure', '13': 'anti-addiction status', '14': 'anti-addiction query failure' };
  var loggedIn = false;
  var finished = false;

  function show(text) {
    var item = document.createElement('li');
    item.textContent = text;
    document.getElementById('events').appendChild(item);
  }
  function status(text) { document.getElementById('status').textContent = text; }

  function send(action, param) {
    var command = { action: action };
    if (param) command.param = param;
    var text = JSON.stringify(command);
    console.log('page sends ' + text);
    SJsToClient.call(text);
  }

  var role = { roleId: 'r-1001', roleName: '青锋客', zoneId: 's1', zoneName: '一区 青云', partyName: '无',
               roleLevel: '11', roleVipLevel: '2', balance: '300', isNewRole: '0' };

  var payOrder = { productId: 'gold60', productName: '60元宝', productDesc: '60 元宝', productPrice: '6',
                   productCount: '1', productType: '0', coinName: '元宝', coinRate: '10', extendInfo: 'demo-order-1',
                   roleId: role.roleId, roleName: '青锋侠', zoneId: role.zoneId, zoneName: role.zoneName,
                   partyName: role.partyName, roleLevel: '12', roleVipLevel: role.roleVipLevel,
                   balance: role.balance };
  var paid = 0;

  function afterLogin(user) {
    loggedIn = true;
    status('logged in as ' + (user && user.userId));
    send('setRoleInfo', role);
    send('roleLevelUpgrade', { roleLevel: '12' });
    send('roleNameUpdate', { newRoleName: '青锋侠' });
    send('antiAddictionQuery');
    send('pay', payOrder);
  }

  function SClientToJs(text) {
    console.log('page receives ' + text);
    var event;
    try { event = JSON.parse(text); } catch (e) { show('unreadable event ' + text); return; }
    show('action ' + event.action + ' (' + (names[event.action] || 'unknown') + ')' +
         (event.param ? ' ' + JSON.stringify(event.param) : ''));
    if (event.action === '3') afterLogin(event.param);
    if (event.action === '7') {
      // The first order was paid (by platform coins): a second one, which the player pays by the
      // wallet app.
      paid += 1;
      show('paid ' + paid + (paid === 1 ? ' order' : ' orders'));
      if (paid === 1) {
        payOrder.extendInfo = 'demo-order-2';
        send('pay', payOrder);
      }
    }
    if (event.action === '13' && loggedIn && !finished) {
      finished = true;
      console.log('demo: every command sent');
    }
  }

  // The host hands the page its bridge once the page has loaded; look again until it is there.
  function start() {
    if (!window.SJsToClient) { setTimeout(start, 50); return; }
    status('connected');
    // Before a login: the anti-addiction query fails and a pay is dropped by the host.
    send('antiAddictionQuery');
    send('pay', { productPrice: '6', productCount: '1', coinRate: '10' });
    send('not a command');
    send('login');
  }
  window.onload = start;

  // The game's own clock: how far Date.now() moved over each one-second timer. Timers run on the
  // steady clock, Date on the wall clock that the speed accelerator scales.
  var lastTick = Date.now();
  setInterval(function () {
    var now = Date.now();
    console.log('page clock +' + (now - lastTick) + ' ms');
    lastTick = now;
  }, 1000);
</script>
</body></html>)HTML";

}  // namespace demo
