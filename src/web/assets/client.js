// The browser client: a terminal view of what the server sends and an input line of
// its own. Each line the player enters goes to the server as one WebSocket frame.
(function () {
  'use strict';

  // The server's password prompts; the input line is masked while one is showing.
  var PASSWORD_PROMPTS = [
    'Enter the password for your account ID or just press enter to cancel:',
    'Enter a password to use for your account ID or just press enter to cancel:',
    'Enter your password again to confirm or just press enter to cancel:'
  ];
  var HISTORY_SIZE = 100;

  var term = new Terminal({
    cols: 80,
    rows: 32,
    scrollback: 2000,
    disableStdin: true,
    rendererType: 'dom',
    fontFamily: 'monospace',
    fontSize: 15
  });
  term.open(document.getElementById('terminal'));

  var form = document.getElementById('input-form');
  var input = document.getElementById('line');
  var state = document.getElementById('state');
  var reconnect = document.getElementById('reconnect');

  var socket = null;
  var history = [];
  var recall = 0;      // index into history while Up/Down walk it
  var draft = '';      // what was typed before walking the history
  var recent = '';     // the tail of the output since the last line sent

  // Collapses the output's colour sequences and line breaks, so a prompt folded
  // over two lines still reads as one text.
  function plain(text) {
    return text.replace(/\x1b\[[0-9;]*[A-Za-z]/g, '').replace(/\s+/g, ' ');
  }

  function atPasswordPrompt() {
    var text = plain(recent).replace(/\s*>\s*$/, '');
    return PASSWORD_PROMPTS.some(function (p) {
      return text.slice(-p.length) === p;
    });
  }

  function setMasked(masked) {
    input.type = masked ? 'password' : 'text';
    input.classList.toggle('password', masked);
  }

  function setState(text, closed) {
    state.textContent = text;
    state.classList.toggle('closed', closed);
    reconnect.hidden = !closed;
  }

  function connect() {
    var scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    socket = new WebSocket(scheme + location.host + '/ws');
    setState('Connecting...', false);
    recent = '';
    setMasked(false);
    socket.onopen = function () { setState('Connected', false); };
    socket.onmessage = function (event) {
      term.write(event.data);
      recent = (recent + event.data).slice(-400);
      setMasked(atPasswordPrompt());
    };
    socket.onclose = function () {
      socket = null;
      setMasked(false);
      setState('Disconnected', true);
      term.write('\r\n\x1b[0m[disconnected: press Reconnect to play again]\r\n');
    };
    input.focus();
  }

  form.addEventListener('submit', function (event) {
    event.preventDefault();
    if (!socket || socket.readyState !== WebSocket.OPEN) return;
    var line = input.value;
    var secret = input.type === 'password';
    socket.send(line);
    // A telnet client echoes what is typed; a password is not shown or kept.
    term.write((secret ? '' : line) + '\r\n');
    if (!secret && line !== '' && history[history.length - 1] !== line) {
      history.push(line);
      if (history.length > HISTORY_SIZE) history.shift();
    }
    recall = history.length;
    draft = '';
    input.value = '';
    recent = '';
    setMasked(false);
  });

  input.addEventListener('keydown', function (event) {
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
    term.write('\r\n');
    connect();
  });
  document.getElementById('terminal').addEventListener('click', function () {
    input.focus();
  });

  connect();
})();
