// The station's page: the live picture, the station's state and its remote commands.
// The access password lives in this script's memory only: never in storage, never in a URL.
"use strict";

(function () {
  const kPictureInterval = 1000;  // ms between two pictures
  const kStateInterval = 5000;    // ms between two state refreshes
  const kSettleDelay = 800;       // ms after a command before the state is asked again
  const kRequestTimeout = 8000;   // ms before a request is given up

  const states = [
    { ask: "Ask_LogIn_State", id: "login-state", on: "Logged in", off: "Logged out" },
    { ask: "Ask_Record_State", id: "record-state", on: "On", off: "Off" },
    { ask: "Ask_Detection_State", id: "detection-state", on: "On", off: "Off" },
    { ask: "Ask_Castrelle_State", id: "castrelle-state", on: "On", off: "Off" },
    { ask: "Ask_WebServer_State", id: "web-state", on: "On", off: "Off" },
  ];

  let password = "";
  let pictureTimer = 0;
  let pictureStopped = false;  // a 401: waits for a password
  let pictureRound = 0;        // bumped by a new password: older answers are ignored
  let pictureUrl = "";
  let stateTimer = 0;

  const $ = (id) => document.getElementById(id);

  // "Basic " + base64(":" + password), the password as UTF-8.
  function basicAuthorization(text) {
    const bytes = new TextEncoder().encode(":" + text);
    let binary = "";
    for (const b of bytes) binary += String.fromCharCode(b);
    return "Basic " + btoa(binary);
  }

  function withTimeout(options) {
    if (typeof AbortController === "undefined") return options;
    const controller = new AbortController();
    setTimeout(() => controller.abort(), kRequestTimeout);
    return Object.assign({ signal: controller.signal }, options);
  }

  function setLink(text, kind) {
    const badge = $("link-state");
    badge.textContent = text;
    badge.className = "badge" + (kind ? " " + kind : "");
  }

  // ---- The picture ----

  function showPictureNote(text) {
    const note = $("picture-note");
    note.textContent = text;
    note.hidden = text === "";
  }

  function schedulePicture(delay) {
    clearTimeout(pictureTimer);
    pictureTimer = setTimeout(fetchPicture, delay);
  }

  async function fetchPicture() {
    if (pictureStopped) return;
    const round = pictureRound;
    // Always both headers, the password empty until one is typed: a refusal is then a plain 401,
    // never the browser's own login box.
    const headers = {
      "X-Requested-With": "halvorantis",
      "Authorization": basicAuthorization(password),
    };
    let response;
    try {
      response = await fetch("Cam01.jpg", withTimeout({ headers: headers, cache: "no-store" }));
    } catch (error) {
      if (round !== pictureRound) return;
      setLink("No connection", "bad");
      showPictureNote("The station does not answer; trying again\u2026");
      schedulePicture(kPictureInterval * 2);
      return;
    }
    // An answer to the password before the last one typed: the new round has its own.
    if (round !== pictureRound) return;
    if (response.status === 401) {
      pictureStopped = true;
      setLink("Password needed", "warn");
      showPictureNote(password === ""
        ? "The picture needs the access password. Type it above."
        : "The password was not accepted. Type it again.");
      $("password").focus();
      return;
    }
    if (response.status === 503) {
      showPictureNote("Waiting for the picture\u2026");
      setLink("Connected", "good");
      schedulePicture(kPictureInterval);
      return;
    }
    if (!response.ok) {
      showPictureNote("The picture cannot be shown (" + response.status + "); trying again\u2026");
      schedulePicture(kPictureInterval * 2);
      return;
    }
    try {
      const blob = await response.blob();
      if (round !== pictureRound) return;
      const url = URL.createObjectURL(blob);
      const img = $("picture");
      const old = pictureUrl;
      pictureUrl = url;
      img.onload = () => {
        if (old !== "") URL.revokeObjectURL(old);
        img.hidden = false;
        showPictureNote("");
      };
      img.onerror = () => {
        if (old !== "") URL.revokeObjectURL(old);
      };
      img.src = url;
      setLink("Live", "good");
    } catch (error) {
      showPictureNote("The picture was cut off; trying again\u2026");
    }
    schedulePicture(kPictureInterval);
  }

  // ---- Commands and state ----

  // POST /command: "<return>\n<result text>".
  async function sendCommand(cmd) {
    const body = new URLSearchParams();
    body.set("cmd", cmd);
    body.set("password", password);
    const response = await fetch("command", withTimeout({
      method: "POST",
      headers: { "X-Requested-With": "halvorantis" },
      body: body,
      cache: "no-store",
    }));
    const text = await response.text();
    if (!response.ok) return { code: -1, text: text.trim() || "The station answered " + response.status + "." };
    const newline = text.indexOf("\n");
    const code = parseInt(newline < 0 ? text : text.slice(0, newline), 10);
    return { code: Number.isNaN(code) ? -1 : code, text: newline < 0 ? "" : text.slice(newline + 1).trim() };
  }

  async function refreshState() {
    clearTimeout(stateTimer);
    stateTimer = setTimeout(refreshState, kStateInterval);
    if (password === "") return;
    let problem = "";
    for (const state of states) {
      let answer;
      try {
        answer = await sendCommand(state.ask);
      } catch (error) {
        problem = "The station does not answer.";
        break;
      }
      const cell = $(state.id);
      if (answer.code === 1 || answer.code === 0) {
        cell.textContent = answer.code === 1 ? state.on : state.off;
        cell.className = "state " + (answer.code === 1 ? "on" : "off");
      } else {
        cell.textContent = "\u2013";
        cell.className = "state";
        problem = answer.text;
        break;
      }
    }
    $("state-note").textContent = problem === "" ? "Updated " + new Date().toLocaleTimeString() + "." : problem;
  }

  async function runCommand(button) {
    const cmd = button.dataset.cmd;
    if (button.dataset.confirm && !window.confirm(button.dataset.confirm)) return;
    if (password === "") {
      $("result").textContent = "Type the access password first.";
      $("password").focus();
      return;
    }
    button.disabled = true;
    try {
      const answer = await sendCommand(cmd);
      $("result").textContent = answer.text || "(no text)";
      $("result").className = "result " + (answer.code === 1 ? "good" : "bad");
    } catch (error) {
      $("result").textContent = "The command did not reach the station.";
      $("result").className = "result bad";
    } finally {
      button.disabled = false;
    }
    // Recording and detection switch on the station's own thread a moment later.
    refreshState();
    setTimeout(refreshState, kSettleDelay);
    if (cmd === "Cmd_WebServer_Start") restartPicture();
  }

  function restartPicture() {
    pictureRound += 1;
    pictureStopped = false;
    schedulePicture(0);
  }

  function usePassword(event) {
    event.preventDefault();
    password = $("password").value;
    restartPicture();
    refreshState();
  }

  document.addEventListener("DOMContentLoaded", () => {
    $("password-form").addEventListener("submit", usePassword);
    for (const button of document.querySelectorAll("button[data-cmd]")) {
      button.addEventListener("click", () => runCommand(button));
    }
    schedulePicture(0);
    refreshState();
  });
})();
