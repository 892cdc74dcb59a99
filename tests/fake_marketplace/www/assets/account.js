// A page for logged-in visitors only: its account menu, or the login page without a session.
(async () => {
  if (!(await showAccountMenu())) location.assign('/user_login/login');
})();
