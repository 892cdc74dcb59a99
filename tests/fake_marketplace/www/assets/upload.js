// The illustration upload page: file choice and preview, the list of pending items built
// from /api/upload-page, registration and review. The misbehaviours that shape the page
// come with the page data ("config").
(async () => {
  const byId = (id) => document.getElementById(id);
  const cloneTemplate = (id) => byId(id).content.firstElementChild.cloneNode(true);

  // The page data is awaited only after the file choice is wired up: a visitor may click
  // "作品を選択" as soon as the page has loaded.
  const pageData = fetch('/api/upload-page').then((response) => {
    if (response.ok) return response.json();
    location.assign('/user_login/login');
    return new Promise(() => {});
  });

  // File choice: the link opens the hidden file input; the preview shows what was chosen.
  const fileInput = byId('upload_file');
  byId('choose_file').addEventListener('click', (event) => {
    event.preventDefault();
    fileInput.click();
  });
  fileInput.addEventListener('change', () => {
    const file = fileInput.files[0];
    if (!file) return;
    pageData.then(({ config }) => setTimeout(() => {
      const preview = byId('file_preview');
      preview.querySelector('.dd-up-txt').hidden = true;
      const entry = document.createElement('li');
      const image = document.createElement('img');
      image.src = URL.createObjectURL(file);
      image.alt = '';
      const name = document.createElement('span');
      name.textContent = file.name;
      entry.append(image, name);
      preview.querySelector('.preview-list').replaceChildren(entry);
    }, config.preview_delay_ms));
  });

  const { items, config } = await pageData;

  // Pending items, all built before any is added, so the list appears whole. A list that
  // comes after the page has loaded has a request of its own, which a slow site answers late.
  const showList = (listed) => byId('item_submits_list').append(...listed.map((item) => buildBox(item, config)));
  if (config.list_after_load) {
    const loaded = document.readyState === 'complete'
      ? Promise.resolve() : new Promise((resolve) => addEventListener('load', resolve, { once: true }));
    loaded.then(() => fetch('/api/pending-items')).then((answer) => answer.json()).then(({ items: late }) => showList(late));
  } else {
    showList(items);
  }
  if (config.script_upload) {
    // The form is posted from the page's script, which goes where the answer leads only
    // once it has come (and `script_upload_delay_ms` later): the click itself navigates nowhere.
    const form = byId('upload_form');
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      fetch(form.action, { method: 'POST', body: new FormData(form) }).then((answer) => {
        setTimeout(() => location.assign(answer.url), config.script_upload_delay_ms);
      });
    });
  }
  if (!config.no_page_checkboxes) {
    byId('page_options').append(byId('page-options').content.cloneNode(true));
  }

  byId('register_items').addEventListener('click', () => {
    const checked = [...document.querySelectorAll('#item_submits_list .smt-box-8')].filter(
      (box) => box.querySelector('input.submit_items')?.checked);
    const body = {
      items: checked.map(readBox),
      exclusive: byId('exclusive_agreement')?.checked ?? null,
      subscription: byId('subscription_sale')?.checked ?? null,
    };
    if (config.confirm_page) {
      // Posted as a form: the click leads to the confirm page.
      const form = document.createElement('form');
      form.method = 'post';
      form.action = '/mypage/upload/register';
      form.hidden = true;
      const field = document.createElement('input');
      field.type = 'hidden';
      field.name = 'registration';
      field.value = JSON.stringify(body);
      form.append(field);
      document.body.append(form);
      form.submit();
      return;
    }
    // The review button is in the page (hidden) as soon as the click is handled, and shows
    // once the registration has been accepted.
    const reviewButton = config.no_review_button ? null : cloneTemplate('review-button');
    if (reviewButton) byId('review_slot').replaceChildren(reviewButton);
    post('/api/register', body).then(() => {
      if (!reviewButton) {
        showCompletion(config);
        return;
      }
      reviewButton.hidden = false;
      reviewButton.addEventListener('click', () => {
        reviewButton.disabled = true;
        post('/api/review', {}).then(() => showCompletion(config));
      }, { once: true });
    });
  });

  // The server spells a lone surrogate of an id as `\udXXX`, since its UTF-8 cannot hold one.
  function decodeId(spelled) {
    return spelled.replace(/\\u(d[89a-f][0-9a-f]{2})/gi, (_, hex) => String.fromCharCode(parseInt(hex, 16)));
  }

  function encodeId(id) {
    return id.replace(/[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g,
      (unit) => '\\u' + unit.charCodeAt(0).toString(16));
  }

  function buildBox(item, config) {
    const box = cloneTemplate('item-box');
    const id = decodeId(item.id);
    box.dataset.itemId = id;
    for (const element of box.querySelectorAll('[data-id-suffix]')) {
      element.id = id + element.dataset.idSuffix;
      delete element.dataset.idSuffix;
    }
    const checkbox = box.querySelector('input.submit_items');
    checkbox.checked = item.checked;
    if (item.checkbox === 'missing') checkbox.remove();
    if (item.checkbox === 'without_id') checkbox.removeAttribute('id');
    if (item.checkbox === 'empty_id') checkbox.id = '';
    box.querySelector('.file-name').textContent = item.file_name;

    const tagInput = box.querySelector('.item-tag-input');
    tagInput.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' || event.isComposing) return;
      event.preventDefault();
      const text = tagInput.value.trim();
      if (text) {
        const chip = document.createElement('li');
        chip.className = 'tag-chip';
        chip.textContent = text;
        box.querySelector('.tag-list').append(chip);
      }
      tagInput.value = '';
    });

    const toggle = box.querySelector('a.supplement');
    if (config.no_comment_toggle) {
      toggle.remove();
    } else {
      toggle.addEventListener('click', (event) => {
        event.preventDefault();
        box.querySelector('.item-comment').hidden = false;
        toggle.hidden = true;
      });
    }
    return box;
  }

  function readBox(box) {
    return {
      item_id: encodeId(box.dataset.itemId),
      title: box.querySelector('.item-title').value,
      tags: [...box.querySelectorAll('.tag-chip')].map((chip) => chip.textContent),
      comment: box.querySelector('.item-comment').value,
      min_size: box.querySelector('.item-min-size').value,
      ai_generated: box.querySelector('.item-ai').checked,
    };
  }

  async function post(path, body) {
    const answer = await fetch(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
    if (!answer.ok) {
      const error = byId('register_error');
      error.textContent = (await answer.json()).error;
      error.hidden = false;
      throw new Error(error.textContent);
    }
    return answer.json();
  }

  function showCompletion(config) {
    if (config.completion_never) return;
    setTimeout(() => {
      document.querySelector('div.main-3.mt-main').append(cloneTemplate('completion'));
    }, config.completion_delay_ms);
  }
})();
