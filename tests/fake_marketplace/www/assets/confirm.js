// The confirm page after a registration posted as a form: the review button applies for review
// of that registration, then the completion shows.
(() => {
  const button = document.getElementById('confirm_upload_btn');
  if (!button) return;
  button.addEventListener('click', () => {
    button.disabled = true;
    fetch('/api/review', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' })
      .then((answer) => {
        if (!answer.ok) throw new Error('review refused');
        const done = document.createElement('section');
        done.className = 'component-6 completion';
        const heading = document.createElement('h3');
        heading.textContent = '作品登録が完了しました';
        done.append(heading);
        document.querySelector('div.main-3.mt-main').append(done);
      });
  }, { once: true });
})();
