// The browser client: what the server sends is drawn as lines of HTML in a log that
// screen readers follow, and the player types into an input line of their own. Each
// line the player enters goes to the server as one WebSocket frame. When the
// connection is lost the client connects again by itself, waiting longer each time.
(function () {
  'use strict';

  // The server's password prompts; the input line is masked while one is showing.
  var PASSWORD_PROMPTS = [
    'Enter the password for your account ID or just press enter to cancel:',
    'Enter a password to use for your account ID or just press enter to cancel:',
    'Enter your password again to confirm or just press enter to cancel:'
  ];
  // Output after which the server has ended the connection on purpose: the client
  // waits for the player to ask for a new one.
  var DELIBERATE_ENDS = ['Bye bye...', 'Idle connection terminated by server.'];
  var HISTORY_SIZE = 100;
  var MAX_LINE_UNITS = 4000;     // UTF-16 units of a line sent: at most 12,000 bytes
  var MAX_LINES = 5000;          // the scrollback
  var FIRST_RETRY_S = 1;         // the first wait before connecting again...
  var LAST_RETRY_S = 30;         // ...doubled each time up to this
  var STEADY_MS = 10000;         // a connection open this long resets the wait
  var SIZE_KEY = 'veskar.textSize';
  var MIN_SIZE = 10, MAX_SIZE = 32, DEFAULT_SIZE = 15;

  var log = document.getElementById('log');
  var form = document.getElementById('input-form');
  var input = document.getElementById('line');
  var state = document.getElementById('state');
  var reconnect = document.getElementById('reconnect');
  var below = document.getElementById('below');

  var ansi = new AnsiUp();
  ansi.use_classes = true;       // colours come from client.css, tuned for contrast
  ansi.url_whitelist = {};       // no links from the server's text

  var socket = null;
  var line = null;               // the last line of the log, still being written
  var following = true;          // whether the log is scrolled to its end
  var history = [];
  var recall = 0;                // index into history while Up/Down walk it
  var draft = '';                // what was typed before walking the history
  var recent = '';               // the tail of the output since the last line sent
  var retryS = FIRST_RETRY_S;    // the wait before the next automatic connection
  var retryTimer = null;
  var countdown = null;
  var openedAt = 0;

  // ---- The log ----

  function newLine() {
    line = document.createElement('div');
    line.className = 'line';
    log.appendChild(line);
  }

  function distanceFromEnd() {
    return log.scrollHeight - log.scrollTop - log.clientHeight;
  }

  function toEnd() {
    log.scrollTop = log.scrollHeight;
    following = true;
    below.hidden = true;
  }

  // Drops the oldest lines beyond the scrollback, keeping the view still when the
  // player has scrolled back.
  function trim() {
    var extra = log.childElementCount - MAX_LINES;
    if (extra <= 0) return;
    var before = log.scrollHeight;
    while (extra-- > 0) log.removeChild(log.firstElementChild);
    if (!following) log.scrollTop -= before - log.scrollHeight;
  }

  // Called after anything is added: follows the output at the end, or says that
  // there is more below.
  function added() {
    trim();
    if (following) toEnd();
    else below.hidden = false;
  }

  // Appends the server's text: SGR colours become classes, CR LF ends a line.
  function write(text) {
    var pieces = text.replace(/\r/g, '').split('\n');
    pieces.forEach(function (piece, i) {
      if (i > 0) newLine();
      var html = ansi.ansi_to_html(piece);
      if (html) line.insertAdjacentHTML('beforeend', html);
    });
    added();
  }

  // Appends text of the client's own (an echo, a notice) in the given class.
  function writeOwn(text, className, endLine) {
    if (text) {
      var span = document.createElement('span');
      span.className = className;
      span.textContent = text;
      line.appendChild(span);
    }
    if (endLine) newLine();
    added();
  }

  function notice(text) {
    if (line.textContent !== '') newLine();
    writeOwn(text, 'notice', true);
  }

  // A narrower or shorter log (a phone turned, the keyboard shown) folds its lines
  // again, and the browser may scroll it to keep its place: that is no sign that the
  // player scrolled back, and the end stays in view while following.
  var seenWidth = log.clientWidth, seenHeight = log.clientHeight;
  function resized() {
    if (log.clientWidth === seenWidth && log.clientHeight === seenHeight) return false;
    seenWidth = log.clientWidth;
    seenHeight = log.clientHeight;
    if (following) toEnd();
    return true;
  }
  log.addEventListener('scroll', function () {
    if (resized()) return;
    following = distanceFromEnd() < 2;
    if (following) below.hidden = true;
  });
  if (window.ResizeObserver) new ResizeObserver(resized).observe(log);
  below.addEventListener('click', function () {
    toEnd();
    input.focus();
  });
  // A click in the log (not a selection of its text) goes back to the input line.
  log.addEventListener('click', function () {
    var selection = window.getSelection();
    if (!selection || selection.isCollapsed) input.focus();
  });

  // ---- The text size, kept for the next visit ----

  function storedSize() {
    try {
      var n = parseInt(localStorage.getItem(SIZE_KEY), 10);
      if (n >= MIN_SIZE && n <= MAX_SIZE) return n;
    } catch (e) { /* no storage: the default */ }
    return DEFAULT_SIZE;
  }

  function setSize(n) {
    n = Math.max(MIN_SIZE, Math.min(MAX_SIZE, n));
    document.documentElement.style.setProperty('--size', n + 'px');
    try { localStorage.setItem(SIZE_KEY, String(n)); } catch (e) { /* not kept */ }
    size = n;
    if (following) toEnd();
  }

  var size = storedSize();
  setSize(size);
  document.getElementById('smaller').addEventListener('click', function () {
    setSize(size - 1);
    input.focus();
  });
  document.getElementById('larger').addEventListener('click', function () {
    setSize(size + 1);
    input.focus();
  });

  // ---- The connection ----

  // Collapses the output's colour sequences and line breaks, so a prompt folded
  // over two lines still reads as one text.
  function plain(text) {
    return text.replace(/\x1b\[[0-9;]*[A-Za-z]/g, '').replace(/\s+/g, ' ');
  }

  // A password prompt is a message of its own, sent after a colour reset and followed
  // only by the prompt mark; the same words said by a player have more in front.
  function atPasswordPrompt() {
    var start = recent.lastIndexOf('\x1b[0m');
    if (start < 0) return false;
    var text = plain(recent.slice(start)).replace(/\s*>\s*$/, '').trim();
    return PASSWORD_PROMPTS.indexOf(text) >= 0;
  }

  // The closing message is the last the server sends; said by a player, the same
  // words are followed by a prompt.
  function endedOnPurpose() {
    var text = plain(recent).trim();
    return DELIBERATE_ENDS.some(function (p) { return text.slice(-p.length) === p; });
  }

  function setMasked(masked) {
    input.type = masked ? 'password' : 'text';
    input.classList.toggle('password', masked);
  }

  function setState(text, closed) {
    state.textContent = text;
    state.classList.toggle('closed', closed);
  }

  function connected() {
    return socket !== null && socket.readyState === WebSocket.OPEN;
  }

  function stopRetry() {
    clearTimeout(retryTimer);
    clearInterval(countdown);
    retryTimer = countdown = null;
  }

  // Connects again after retryS seconds, counting them down in the state line.
  function retryLater() {
    var due = Date.now() + retryS * 1000;
    function show() {
      var left = Math.max(1, Math.ceil((due - Date.now()) / 1000));
      setState('Connection lost; trying again in ' + left + ' s', true);
    }
    show();
    countdown = setInterval(show, 1000);
    retryTimer = setTimeout(function () {
      stopRetry();
      connect();
    }, retryS * 1000);
    retryS = Math.min(retryS * 2, LAST_RETRY_S);
  }

  function connect() {
    stopRetry();
    reconnect.hidden = true;
    var scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    var ws = new WebSocket(scheme + location.host + '/ws');
    socket = ws;
    setState('Connecting...', false);
    recent = '';
    setMasked(false);
    ws.onopen = function () {
      openedAt = Date.now();
      setState('Connected', false);
    };
    ws.onmessage = function (event) {
      write(event.data);
      recent = (recent + event.data).slice(-400);
      setMasked(atPasswordPrompt());
    };
    ws.onclose = function () {
      if (socket !== ws) return;
      socket = null;
      setMasked(false);
      var wasOpen = openedAt !== 0;
      if (wasOpen && Date.now() - openedAt >= STEADY_MS) retryS = FIRST_RETRY_S;
      openedAt = 0;
      reconnect.hidden = false;
      if (endedOnPurpose()) {
        reconnect.textContent = 'Reconnect';
        setState('Disconnected', true);
        notice('[disconnected: press Reconnect to play again]');
        return;
      }
      reconnect.textContent = 'Reconnect now';
      if (wasOpen) notice('[connection lost: connecting again by itself]');
      retryLater();
    };
  }

  // Sends one line as the player typed it. A telnet client echoes what is typed; a
  // password is not shown or kept.
  function sendLine(text, secret) {
    // The server answers a line longer than its line buffer with "You type too much.",
    // but a message beyond the WebSocket's limit (16 KiB) ends the connection: a longer
    // line is cut to a length that still gets the answer.
    if (text.length > MAX_LINE_UNITS) text = text.slice(0, MAX_LINE_UNITS);
    socket.send(text);
    writeOwn(secret ? '' : text, 'echo', true);
    if (!secret && text !== '' && history[history.length - 1] !== text) {
      history.push(text);
      if (history.length > HISTORY_SIZE) history.shift();
    }
    recall = history.length;
    draft = '';
    recent = '';
  }

  function notConnected(what) {
    setState((socket ? 'Connecting...' : 'Not connected') + ' (' + what + ')', true);
  }

  form.addEventListener('submit', function (event) {
    event.preventDefault();
    input.focus();
    if (!connected()) {
      notConnected('what you typed is kept: press Enter once connected');
      return;
    }
    sendLine(input.value, input.type === 'password');
    input.value = '';
    setMasked(false);
    toEnd();
  });

  // A paste of several lines sends each as its own line: what is before the caret
  // joins the first, what is after it joins the last.
  input.addEventListener('paste', function (event) {
    var text = (event.clipboardData || window.clipboardData).getData('text');
    if (!/[\r\n]/.test(text)) return;
    event.preventDefault();
    if (!connected()) {
      // Lines pasted into a login prompt that is not there yet could be taken for
      // an account ID: nothing is held back to be sent later.
      notConnected('the paste was not sent: paste it again once connected');
      return;
    }
    var lines = text.split(/\r\n|\r|\n/);
    if (lines[lines.length - 1] === '') lines.pop();
    var value = input.value;
    lines[0] = value.slice(0, input.selectionStart) + lines[0];
    lines[lines.length - 1] += value.slice(input.selectionEnd);
    var secret = input.type === 'password';
    lines.forEach(function (l, i) { sendLine(l, secret && i === 0); });
    input.value = '';
    setMasked(false);
    toEnd();
  });

  input.addEventListener('keydown', function (event) {
    if (event.key === 'PageUp' || event.key === 'PageDown') {
      log.scrollTop += (event.key === 'PageUp' ? -1 : 1) * log.clientHeight * 0.9;
      event.preventDefault();
      return;
    }
    if (input.type === 'password') return;
    if (event.key === 'ArrowUp' && recall > 0) {
      if (recall === history.length) draft = input.value;
      recall--;
      input.value = history[recall];
    } else if (event.key === 'ArrowDown' && recall < history.length) {
      recall++;
      input.value = recall === history.length ? draft : history[recall];
    } else {
      return;
    }
    event.preventDefault();
    input.setSelectionRange(input.value.length, input.value.length);
  });

  reconnect.addEventListener('click', function () {
    retryS = FIRST_RETRY_S;
    connect();
    input.focus();
  });

  newLine();
  connect();
  input.focus();
})();
