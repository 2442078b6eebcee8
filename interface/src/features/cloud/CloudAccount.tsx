import { useCallback, useEffect, useState } from "react";
import { askSavePath } from "../../bridge/dialog";
import { toCloudError } from "../../bridge/cloud";
import { account, writeExportFile, type CloudStatus } from "../../bridge/commands";
import { notify } from "../../stores/notices";
import { writeAuthorName } from "../../stores/prefs";
import { timeAgo } from "../../shared/backupFormat";
import {
  cleanEmail,
  codeInput,
  formatBytes,
  MIN_PASSWORD,
  NAME_MAX,
  passwordLength,
  printPage,
  RECOVERY_FILE_NAME,
  recoveryFileText,
  recoveryKeyOf,
  signupProblem,
  usedPercent,
} from "./account";
import { Invitations } from "../collaboration/Invitations";
import { noteSignedOut } from "../collaboration/invitations";
import { CloudBackups } from "./CloudBackups";
import "./cloud.css";

/** The cloud account: its status, the sign-in flow or the account panel. */
export function CloudAccount() {
  const [status, setStatus] = useState<CloudStatus | null>(null);
  const [checking, setChecking] = useState(false);

  const refresh = useCallback(async () => {
    setChecking(true);
    try {
      setStatus(await account.status());
    } catch (e) {
      notify.error("Couldn't check Vernaco Cloud", toCloudError(e));
    } finally {
      setChecking(false);
    }
  }, []);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  if (!status) {
    return (
      <div className="cloud-panel" data-testid="cloud-loading">
        <p className="muted">Checking Vernaco Cloud…</p>
      </div>
    );
  }
  if (!status.reachable) {
    return (
      <div className="cloud-panel" data-testid="cloud-unreachable">
        <div className="setting-title">Can't reach Vernaco Cloud</div>
        <p className="muted">Check your internet connection, then try again.</p>
        <button type="button" className="btn" title={status.baseUrl} disabled={checking} onClick={() => void refresh()}>
          Try again
        </button>
      </div>
    );
  }
  if (status.signedIn) return <AccountPanel status={status} refresh={refresh} />;
  return <SignInFlow lastEmail={status.lastEmail} onSignedIn={refresh} />;
}

// ---- sign-in flow -----------------------------------------------------------

type Step =
  | { name: "auth" }
  | { name: "verify"; email: string }
  | { name: "recovery"; email: string; key: string }
  | { name: "forgot" }
  | { name: "code"; email: string }
  | { name: "choose"; email: string };

function SignInFlow({ lastEmail, onSignedIn }: { lastEmail: string | null; onSignedIn: () => Promise<void> }) {
  const [step, setStep] = useState<Step>({ name: "auth" });
  const done = () => void onSignedIn();
  switch (step.name) {
    case "auth":
      return <AuthStep lastEmail={lastEmail} onVerify={(email) => setStep({ name: "verify", email })} onSignedIn={done} onForgot={() => setStep({ name: "forgot" })} />;
    case "verify":
      return <VerifyStep email={step.email} onVerified={(key) => setStep({ name: "recovery", email: step.email, key })} />;
    case "recovery":
      return <RecoveryStep email={step.email} recoveryKey={step.key} onContinue={done} />;
    case "forgot":
      return <ForgotStep initial={lastEmail ?? ""} onSent={(email) => setStep({ name: "code", email })} onBack={() => setStep({ name: "auth" })} />;
    case "code":
      return <ResetCodeStep email={step.email} onVerified={() => setStep({ name: "choose", email: step.email })} />;
    case "choose":
      return <ChooseStep email={step.email} onDone={done} onNewKey={(key) => setStep({ name: "recovery", email: step.email, key })} />;
  }
}

function Field({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <label className="field">
      <span>{label}</span>
      {children}
    </label>
  );
}

function AuthStep({ lastEmail, onVerify, onSignedIn, onForgot }: {
  lastEmail: string | null;
  onVerify: (email: string) => void;
  onSignedIn: () => void;
  onForgot: () => void;
}) {
  const [tab, setTab] = useState<"signin" | "create">(lastEmail ? "signin" : "create");
  const [name, setName] = useState("");
  const [email, setEmail] = useState(lastEmail ?? "");
  const [password, setPassword] = useState("");
  const [repeat, setRepeat] = useState("");
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const create = async () => {
    const why = signupProblem(password, repeat);
    setProblem(why);
    if (why) return;
    setBusy(true);
    try {
      await account.signup(email, password);
      if (name.trim() !== "") writeAuthorName(name);
      onVerify(cleanEmail(email));
    } catch (e) {
      setProblem(toCloudError(e).message);
    } finally {
      setBusy(false);
    }
  };

  const signIn = async () => {
    setProblem(null);
    setBusy(true);
    try {
      await account.login(email, password);
      onSignedIn();
    } catch (e) {
      const err = toCloudError(e);
      if (err.code === "not_verified") {
        await account.resendCode(email).catch(() => {});
        onVerify(cleanEmail(email));
      } else {
        setProblem(err.message);
      }
    } finally {
      setBusy(false);
    }
  };

  return (
    <form className="cloud-panel" data-testid="cloud-auth" onSubmit={(e) => { e.preventDefault(); void (tab === "create" ? create() : signIn()); }}>
      <div className="choices" role="tablist">
        <button type="button" role="tab" className="choice" aria-pressed={tab === "signin"} data-testid="cloud-tab-signin" onClick={() => { setTab("signin"); setProblem(null); }}>
          Sign in
        </button>
        <button type="button" role="tab" className="choice" aria-pressed={tab === "create"} data-testid="cloud-tab-create" onClick={() => { setTab("create"); setProblem(null); }}>
          Create account
        </button>
      </div>
      {tab === "create" ? (
        <Field label="Your name">
          <input data-testid="cloud-name" value={name} maxLength={NAME_MAX} onChange={(e) => setName(e.target.value)} autoComplete="name" />
        </Field>
      ) : null}
      <Field label="Email">
        <input data-testid="cloud-email" type="email" value={email} onChange={(e) => setEmail(e.target.value)} autoComplete="email" />
      </Field>
      <Field label="Password">
        <input data-testid="cloud-password" type="password" value={password} onChange={(e) => setPassword(e.target.value)} autoComplete={tab === "create" ? "new-password" : "current-password"} />
      </Field>
      {tab === "create" ? (
        <Field label="Repeat password">
          <input data-testid="cloud-repeat" type="password" value={repeat} onChange={(e) => setRepeat(e.target.value)} autoComplete="new-password" />
        </Field>
      ) : null}
      {problem ? <div className="field-error" data-testid="cloud-problem">{problem}</div> : null}
      <div className="row">
        <button type="submit" className="btn btn--primary" data-testid="cloud-submit" disabled={busy || email.trim() === "" || password === ""}>
          {tab === "create" ? "Create account" : "Sign in"}
        </button>
        {tab === "signin" ? (
          <button type="button" className="btn btn--ghost" data-testid="cloud-forgot" onClick={onForgot}>
            Forgot your password?
          </button>
        ) : null}
      </div>
    </form>
  );
}

function VerifyStep({ email, onVerified }: { email: string; onVerified: (key: string) => void }) {
  const [code, setCode] = useState("");
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const verify = async () => {
    setBusy(true);
    setProblem(null);
    try {
      onVerified(await account.verify(email, code));
    } catch (e) {
      setProblem(toCloudError(e).message);
    } finally {
      setBusy(false);
    }
  };
  const resend = async () => {
    try {
      await account.resendCode(email);
      notify.success("Code sent", `A new code is on its way to ${email}.`);
    } catch (e) {
      notify.error("Couldn't send a new code", toCloudError(e));
    }
  };
  return (
    <form className="cloud-panel" data-testid="cloud-verify" onSubmit={(e) => { e.preventDefault(); void verify(); }}>
      <p>We sent a 6-digit code to {email}. It works for 15 minutes.</p>
      <Field label="Code">
        <input data-testid="cloud-code" inputMode="numeric" value={code} onChange={(e) => setCode(codeInput(e.target.value))} autoComplete="one-time-code" />
      </Field>
      {problem ? <div className="field-error" data-testid="cloud-problem">{problem}</div> : null}
      <div className="row">
        <button type="submit" className="btn btn--primary" data-testid="cloud-verify-submit" disabled={busy || code.length !== 6}>
          Verify
        </button>
        <button type="button" className="btn btn--ghost" data-testid="cloud-resend" onClick={() => void resend()}>
          Send a new code
        </button>
      </div>
    </form>
  );
}

function RecoveryStep({ email, recoveryKey, onContinue }: { email: string; recoveryKey: string; onContinue: () => void }) {
  const [saved, setSaved] = useState(false);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(recoveryKey);
      notify.success("Copied", "Paste it somewhere safe, like a password manager.");
    } catch {
      notify.error("Couldn't copy", "Select the key and copy it by hand.");
    }
  };
  const saveFile = async () => {
    try {
      const path = await askSavePath(RECOVERY_FILE_NAME, "txt", "Text file");
      if (!path) return;
      await writeExportFile(path, new TextEncoder().encode(recoveryFileText(email, recoveryKey)));
    } catch (e) {
      notify.error("Couldn't save the recovery key", e);
    }
  };
  const print = () => {
    const frame = document.createElement("iframe");
    frame.style.position = "fixed";
    frame.style.width = "0";
    frame.style.height = "0";
    frame.style.border = "0";
    frame.srcdoc = printPage(email, recoveryKey);
    frame.onload = () => {
      frame.contentWindow?.print();
      setTimeout(() => frame.remove(), 1000);
    };
    document.body.appendChild(frame);
  };
  return (
    <div className="cloud-panel" data-testid="cloud-recovery">
      <div className="setting-title">Save your recovery key</div>
      <p className="muted">If you forget your password, this key is the only way back into your cloud backups.</p>
      <code className="cloud-key" data-testid="cloud-recovery-key">{recoveryKey}</code>
      <div className="row">
        <button type="button" className="btn" onClick={() => void copy()}>Copy</button>
        <button type="button" className="btn" data-testid="cloud-recovery-save" onClick={() => void saveFile()}>Save as a file…</button>
        <button type="button" className="btn" onClick={print}>Print…</button>
      </div>
      <label className="check">
        <input type="checkbox" data-testid="cloud-recovery-saved" checked={saved} onChange={(e) => setSaved(e.target.checked)} />
        I've saved my recovery key somewhere safe
      </label>
      <button type="button" className="btn btn--primary" data-testid="cloud-recovery-continue" disabled={!saved} onClick={onContinue}>
        Continue
      </button>
    </div>
  );
}

function ForgotStep({ initial, onSent, onBack }: { initial: string; onSent: (email: string) => void; onBack: () => void }) {
  const [email, setEmail] = useState(initial);
  const [problem, setProblem] = useState<string | null>(null);
  const send = async () => {
    try {
      await account.resetRequest(email);
      onSent(cleanEmail(email));
    } catch (e) {
      setProblem(toCloudError(e).message);
    }
  };
  return (
    <form className="cloud-panel" data-testid="cloud-forgot-step" onSubmit={(e) => { e.preventDefault(); void send(); }}>
      <div className="setting-title">Reset your password</div>
      <Field label="Email">
        <input data-testid="cloud-reset-email" type="email" value={email} onChange={(e) => setEmail(e.target.value)} />
      </Field>
      {problem ? <div className="field-error">{problem}</div> : null}
      <div className="row">
        <button type="submit" className="btn btn--primary" disabled={email.trim() === ""}>Send a code</button>
        <button type="button" className="btn btn--ghost" onClick={onBack}>Back</button>
      </div>
    </form>
  );
}

function ResetCodeStep({ email, onVerified }: { email: string; onVerified: () => void }) {
  const [code, setCode] = useState("");
  const [problem, setProblem] = useState<string | null>(null);
  const verify = async () => {
    try {
      await account.resetVerify(email, code);
      onVerified();
    } catch (e) {
      setProblem(toCloudError(e).message);
    }
  };
  return (
    <form className="cloud-panel" data-testid="cloud-reset-code" onSubmit={(e) => { e.preventDefault(); void verify(); }}>
      <p>If there's an account for {email}, we sent it a 6-digit code.</p>
      <Field label="Code">
        <input data-testid="cloud-reset-code-input" inputMode="numeric" value={code} onChange={(e) => setCode(codeInput(e.target.value))} />
      </Field>
      {problem ? <div className="field-error">{problem}</div> : null}
      <button type="submit" className="btn btn--primary" disabled={code.length !== 6}>Continue</button>
    </form>
  );
}

function ChooseStep({ email, onDone, onNewKey }: { email: string; onDone: () => void; onNewKey: (key: string) => void }) {
  const [tab, setTab] = useState<"key" | "none">("key");
  const [recoveryKey, setRecoveryKey] = useState("");
  const [password, setPassword] = useState("");
  const [understood, setUnderstood] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const short = passwordLength(password) < MIN_PASSWORD;

  const submit = async () => {
    if (short) {
      setProblem(`Use at least ${MIN_PASSWORD} characters.`);
      return;
    }
    setBusy(true);
    setProblem(null);
    try {
      if (tab === "key") {
        await account.resetWithRecoveryKey(email, recoveryKey, password);
        notify.success("Password changed", "Your cloud backups are all still there.");
        onDone();
      } else {
        onNewKey(await account.resetStartOver(email, password));
      }
    } catch (e) {
      const err = toCloudError(e);
      const key = recoveryKeyOf(err);
      // The account was started over even though signing in failed: its new
      // recovery key must still reach the user.
      if (key) onNewKey(key);
      else setProblem(err.message);
    } finally {
      setBusy(false);
    }
  };

  return (
    <form className="cloud-panel" data-testid="cloud-choose" onSubmit={(e) => { e.preventDefault(); void submit(); }}>
      <div className="setting-title">Choose a new password</div>
      <div className="choices" role="tablist">
        <button type="button" className="choice" aria-pressed={tab === "key"} onClick={() => setTab("key")}>I have my recovery key</button>
        <button type="button" className="choice" aria-pressed={tab === "none"} onClick={() => setTab("none")}>I don't have it</button>
      </div>
      {tab === "key" ? (
        <Field label="Recovery key">
          <input data-testid="cloud-reset-key" value={recoveryKey} onChange={(e) => setRecoveryKey(e.target.value)} spellCheck={false} />
        </Field>
      ) : (
        <label className="check">
          <input type="checkbox" checked={understood} onChange={(e) => setUnderstood(e.target.checked)} />
          I understand my cloud backups will be deleted
        </label>
      )}
      <Field label="New password">
        <input data-testid="cloud-reset-password" type="password" value={password} onChange={(e) => setPassword(e.target.value)} autoComplete="new-password" />
      </Field>
      {problem ? <div className="field-error">{problem}</div> : null}
      <button type="submit" className="btn btn--primary" disabled={busy || (tab === "key" ? recoveryKey.trim() === "" : !understood)}>
        Set the new password
      </button>
    </form>
  );
}

// ---- account panel ----------------------------------------------------------

function AccountPanel({ status, refresh }: { status: CloudStatus; refresh: () => Promise<void> }) {
  const [changing, setChanging] = useState(false);
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [busy, setBusy] = useState(false);

  const change = async () => {
    setBusy(true);
    try {
      await account.changePassword(current, next);
      notify.success("Password changed", "Your other computers were signed out.");
      setChanging(false);
      setCurrent("");
      setNext("");
    } catch (e) {
      notify.error("Couldn't change the password", toCloudError(e));
    } finally {
      setBusy(false);
    }
  };
  const signOut = async () => {
    await account.logout().catch(() => {});
    noteSignedOut();
    await refresh();
  };
  const removeDevice = async (id: string) => {
    try {
      await account.removeDevice(id);
      await refresh();
    } catch (e) {
      notify.error("Couldn't sign that computer out", toCloudError(e));
    }
  };
  const used = status.usage?.usedBytes ?? 0;
  const limit = status.usage?.limitBytes ?? 0;

  return (
    <div className="cloud-panel" data-testid="cloud-account">
      <div className="row">
        <div className="grow">
          <div className="setting-title" data-testid="cloud-signed-in">Signed in as {status.email}</div>
          <div className="muted">{status.deviceName}</div>
        </div>
        <button type="button" className="btn" data-testid="cloud-change-password" onClick={() => setChanging(!changing)}>Change password</button>
        <button type="button" className="btn" data-testid="cloud-sign-out" onClick={() => void signOut()}>Sign out</button>
      </div>
      <Invitations />
      {changing ? (
        <form className="cloud-subpanel" onSubmit={(e) => { e.preventDefault(); void change(); }}>
          <Field label="Current password">
            <input type="password" value={current} onChange={(e) => setCurrent(e.target.value)} autoComplete="current-password" />
          </Field>
          <Field label="New password">
            <input type="password" value={next} onChange={(e) => setNext(e.target.value)} autoComplete="new-password" />
          </Field>
          <button type="submit" className="btn btn--primary" disabled={busy || current === "" || passwordLength(next) < MIN_PASSWORD}>
            Change password
          </button>
        </form>
      ) : null}
      {status.usage ? (
        <div className="cloud-subpanel" data-testid="cloud-storage">
          <div className="setting-title">Storage</div>
          <div className="cloud-bar"><span style={{ width: `${usedPercent(status.usage)}%` }} /></div>
          <div className="muted">{formatBytes(used)} of {formatBytes(limit)}</div>
        </div>
      ) : null}
      <CloudBackups refreshStatus={refresh} />
      {status.devices && status.devices.length > 0 ? (
        <div className="cloud-subpanel" data-testid="cloud-devices">
          <div className="setting-title">Your computers</div>
          {status.devices.map((d) => (
            <div className="list-row" key={d.id} data-testid="cloud-device">
              <div className="grow">
                {d.name}
                {d.id === status.deviceId ? " (this one)" : ""}
                {d.lastSeen ? <span className="muted"> · last used {timeAgo(d.lastSeen)}</span> : null}
              </div>
              {d.id !== status.deviceId ? (
                <button type="button" className="btn" onClick={() => void removeDevice(d.id)}>Sign out</button>
              ) : null}
            </div>
          ))}
        </div>
      ) : null}
    </div>
  );
}
