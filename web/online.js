// The game in the page, online (the body's data-slug names the game): a
// login form over the game, which is drawn behind it; the session's socket
// to the server the page came from; and what the session shows over the
// game: the status and who is here, chat (Enter opens the line), the
// course's clock, the best times and toasts. The program holds the
// session's rules (page_session.cpp) and tells this script what to show;
// every text is set as plain text, never as markup.
//
// The login token is kept for the tab's life (sessionStorage) and the
// password never. Sign-up and playing as a guest are offered when the
// server takes them (data-signup, data-guests).
'use strict';
var TamberlyOnline = (function () {
  var TOKEN_KEY = 'tamberly-token';
  var MAX_MESSAGE = 8 * 1024 * 1024;  // what the server sends at most (a ghost's run)
  var RECONNECT_MS = 3000;
  var ASK_MS = 15000;  // a login or sign-up not answered by then has failed
  var TOAST_MS = 4000;
  var CHAT_LINES = 6;
  var address = (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/';
  var slug = '';
  var login = null;  // {token} or {guest: true} while playing online
  var socket = null;
  var shown = {};  // the boxes over the game, by name
  var chatLines = [];
  var toastTimer = 0;

  function box(name) {
    if (!shown[name]) {
      var e = document.createElement('div');
      e.id = name;
      e.className = 'box';
      e.hidden = true;
      document.body.appendChild(e);
      shown[name] = e;
    }
    return shown[name];
  }

  function show(name, text) {
    var e = box(name);
    e.textContent = text;
    e.hidden = !text;
  }

  // What the server said, outside the session: one clean line.
  function cleaned(text) {
    return Module.ccall('tamberly_clean_line', 'string', ['string'], [String(text)]);
  }

  // A text into the program's memory, however long (a ghost's run is too
  // large for ccall's stack).
  function withText(text, use) {
    var size = Module.lengthBytesUTF8(text) + 1;
    var at = Module._malloc(size);
    Module.stringToUTF8(text, at, size);
    try { use(at); } finally { Module._free(at); }
  }

  function toast(text) {
    show('toast', text);
    clearTimeout(toastTimer);
    toastTimer = setTimeout(function () { show('toast', ''); }, TOAST_MS);
  }

  // What the program tells the page.
  function told(kind, value) {
    if (kind === 'frame') {
      // Since the page began to load: how long the first picture took.
      document.body.setAttribute('data-first-frame-ms', String(Math.round(performance.now())));
    } else if (kind === 'hud') {
      show('clock', value.clock);
      show('hint', value.hint);
    } else if (kind === 'status') {
      show('status', value);
    } else if (kind === 'me') {
      document.body.setAttribute('data-me', value);
    } else if (kind === 'roster') {
      show('roster', value.length ? 'Here: ' + value.join(', ') : '');
    } else if (kind === 'chat') {
      chatLines.push(value.name + ': ' + value.text);
      while (chatLines.length > CHAT_LINES) chatLines.shift();
      show('chat', chatLines.join('\n'));
    } else if (kind === 'board') {
      show('board', value.join('\n'));
    } else if (kind === 'toast') {
      toast(value);
    } else if (kind === 'login') {
      // The token was refused: forgotten, and asked for again.
      stop();
      sessionStorage.removeItem(TOKEN_KEY);
      form('Please log in again' + (value ? ': ' + value : ''));
    }
  }

  function stop() {
    login = null;
    if (socket) socket.close();
  }

  function connect() {
    var s = new WebSocket(address);
    socket = s;
    s.onopen = function () { if (socket === s) Module._tamberly_connected(); };
    s.onmessage = function (e) {
      if (socket !== s || typeof e.data !== 'string' || e.data.length > MAX_MESSAGE) return;
      withText(e.data, function (at) { Module._tamberly_received(at); });
    };
    s.onclose = function () {
      if (socket !== s) return;
      socket = null;
      Module._tamberly_lost();
      if (login) setTimeout(function () { if (login && !socket) connect(); }, RECONNECT_MS);
    };
  }

  function play(how) {
    login = how;
    Module.ccall('tamberly_online', 'number', ['string', 'string'], [slug, how.token || '']);
    connect();
  }

  // One request on a connection of its own; the reply, or null when the
  // server could not be reached, did not answer in JSON or not in time.
  function ask(msg, done) {
    var s = new WebSocket(address);
    var answered = false;
    var timer = 0;
    var answer = function (reply) {
      if (answered) return;
      answered = true;
      clearTimeout(timer);
      s.close();
      done(reply);
    };
    timer = setTimeout(function () { answer(null); }, ASK_MS);
    s.onopen = function () { s.send(JSON.stringify(msg)); };
    s.onmessage = function (e) {
      var reply = null;
      try { reply = JSON.parse(e.data); } catch (x) { reply = null; }
      answer(reply && typeof reply === 'object' ? reply : null);
    };
    s.onclose = function () { answer(null); };
  }

  function field(parent, label, type, max, complete) {
    var l = document.createElement('label');
    l.textContent = label;
    var input = document.createElement('input');
    input.type = type;
    input.maxLength = max;
    input.autocomplete = complete;
    l.appendChild(input);
    parent.appendChild(l);
    return input;
  }

  function button(parent, text, type) {
    var b = document.createElement('button');
    b.type = type;
    b.textContent = text;
    parent.appendChild(b);
    return b;
  }

  // The login form over the game; `message` says why it is shown again.
  function form(message) {
    var old = document.getElementById('login');
    if (old) old.remove();
    var f = document.createElement('form');
    f.id = 'login';
    var title = document.createElement('h2');
    title.textContent = 'Log in to play';
    f.appendChild(title);
    var name = field(f, 'Name', 'text', 16, 'username');
    var pass = field(f, 'Password', 'password', 64, 'current-password');
    var buttons = document.createElement('div');
    buttons.className = 'buttons';
    f.appendChild(buttons);
    button(buttons, 'Log in', 'submit');
    var signup = document.body.dataset.signup ? button(buttons, 'Sign up', 'button') : null;
    var guest = document.body.dataset.guests ? button(buttons, 'Play as a guest', 'button') : null;
    var note = document.createElement('p');
    note.className = 'message';
    note.textContent = message || '';
    f.appendChild(note);
    var busy = false;
    var account = function (type) {
      if (busy) return;
      busy = true;
      note.textContent = type === 'signup' ? 'Making your account…' : 'Logging in…';
      ask({ type: type, name: name.value.trim(), pass: pass.value }, function (reply) {
        busy = false;
        pass.value = '';
        if (!reply) {
          note.textContent = 'The server is offline right now';
        } else if (reply.ok === true && typeof reply.token === 'string') {
          sessionStorage.setItem(TOKEN_KEY, reply.token);
          f.remove();
          play({ token: reply.token });
        } else {
          note.textContent = cleaned(typeof reply.error === 'string' ? reply.error : 'The server refused.');
        }
      });
    };
    f.addEventListener('submit', function (e) {
      e.preventDefault();
      account('login');
    });
    if (signup) signup.addEventListener('click', function () { account('signup'); });
    if (guest) guest.addEventListener('click', function () {
      f.remove();
      play({ guest: true });
    });
    document.body.appendChild(f);
    name.focus();
  }

  // Enter opens the chat line; Enter again says it, Escape closes it.
  function chatLine() {
    var line = document.createElement('input');
    line.id = 'say';
    line.type = 'text';
    line.maxLength = 200;
    line.placeholder = 'Say something, then Enter';
    line.hidden = true;
    document.body.appendChild(line);
    window.addEventListener('keydown', function (e) {
      if (e.code !== 'Enter' || !login || document.activeElement === line || document.getElementById('login')) return;
      if (login.guest) return toast('Guests cannot chat: log in to chat.');
      line.hidden = false;
      line.focus();
      e.preventDefault();
    });
    line.addEventListener('keydown', function (e) {
      if (e.code === 'Enter' && line.value.trim()) withText(line.value, function (at) { Module._tamberly_say(at); });
      if (e.code === 'Enter' || e.code === 'Escape') {
        line.value = '';
        line.hidden = true;
        line.blur();
        e.preventDefault();
        e.stopPropagation();  // not to the window's Enter, which would open it again
      }
    });
  }

  return {
    // Once the game plays in the page: online with the tab's login, or
    // after the login form.
    begin: function (game) {
      slug = game;
      Module.tamberlyTell = told;
      Module.tamberlySend = function (text) { if (socket && socket.readyState === WebSocket.OPEN) socket.send(text); };
      Module.tamberlyOpen = function () { return !!socket && socket.readyState === WebSocket.OPEN; };
      chatLine();
      var token = sessionStorage.getItem(TOKEN_KEY);
      if (token) play({ token: token });
      else form('');
    }
  };
})();
