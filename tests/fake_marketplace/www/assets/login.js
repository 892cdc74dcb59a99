// The login form. With auto_login_ms set (start option or /__test/config) the page fills the
// form after that delay and logs itself in where it stands: the form stays and the account
// menu appears on this page. A client that looks for the form and then waits for the menu
// sees both whenever it looks, with no race against the delay.
(async () => {
  if (new URLSearchParams(location.search).has('error')) {
    document.getElementById('login_error').hidden = false;
  }
  const { auto_login_ms: delay } = await (await fetch('/api/login-page')).json();
  if (delay > 0) {
    setTimeout(async () => {
      const form = document.getElementById('login_form');
      document.getElementById('user_email').value = 'auto-login@example.test';
      document.getElementById('user_password').value = 'auto-login';
      await fetch(form.action, { method: 'POST', body: new URLSearchParams(new FormData(form)) });
      await showAccountMenu();
    }, delay);
  }
})();
