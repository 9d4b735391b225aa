import { useEffect, useRef, useState } from 'react';
import { Check, CircleCheckBig, Database, Server, TriangleAlert, type LucideIcon } from 'lucide-react';
import { invoke } from '../bridge';
import { failureText } from '../bridge/errors';
import { openExternal } from '../shared/openExternal';
import { HELIUS } from '../shared/rpcProviders';
import { completeDatabasePath, defaultDatabasePath } from './setupPaths';

export interface SetupRecord {
  db_path: string;
  private_key: null;
  helius_rpc_url: string;
}

const STEPS: { id: number; title: string; description: string; icon: LucideIcon }[] = [
  { id: 1, title: 'Database Location', description: 'Choose where to store your Quorvel database', icon: Database },
  { id: 2, title: 'RPC Configuration', description: 'Configure your Helius RPC URL for blockchain access', icon: Server },
  { id: 3, title: 'Confirmation', description: 'Review your configuration', icon: CircleCheckBig },
];

export function SetupWizard({ onComplete }: { onComplete(record: SetupRecord): void }) {
  const [step, setStep] = useState(1);
  const [dbPath, setDbPath] = useState('');
  // The file-name rule is for paths the user typed; a default path is kept as given.
  const [pathTyped, setPathTyped] = useState(false);
  const [heliusRpcUrl, setHeliusRpcUrl] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  // The button is disabled while busy, but two clicks can land before it redraws.
  const submitting = useRef(false);
  const mounted = useRef(true);

  async function fillDefaultPath(): Promise<void> {
    const path = await defaultDatabasePath();
    if (!mounted.current) return;
    setDbPath(path);
    setPathTyped(false);
  }

  useEffect(() => {
    mounted.current = true;
    void fillDefaultPath();
    return () => {
      mounted.current = false;
    };
  }, []);

  // The same rule as the RPC settings: an address the back end will take.
  const rpcValid = heliusRpcUrl.startsWith('https://');
  const stepValid = step === 1 ? dbPath !== '' : step === 2 ? rpcValid : true;

  function previous(): void {
    setStep((s) => Math.max(s - 1, 1));
    setError('');
  }

  function settlePath(): void {
    if (pathTyped) setDbPath(completeDatabasePath(dbPath));
  }

  function next(): void {
    if (!stepValid) return;
    if (step === 1) settlePath();
    setStep((s) => Math.min(s + 1, 3));
    setError('');
  }

  async function completeSetup(): Promise<void> {
    if (submitting.current) return;
    submitting.current = true;
    setBusy(true);
    setError('');
    const record: SetupRecord = { db_path: dbPath, private_key: null, helius_rpc_url: heliusRpcUrl };
    try {
      await invoke('setup_application', { config: record });
      setBusy(false);
      submitting.current = false;
      onComplete(record);
    } catch (failure) {
      console.error('Setup error:', failure);
      setError(`Setup failed: ${failureText(failure, 'Unknown error occurred')}`);
      setBusy(false);
      submitting.current = false;
    }
  }

  return (
    <div className="setup-wizard-overlay">
      <div className="setup-wizard">
        <div className="setup-header">
          <img className="setup-logo" src="/logo_transparent_200_white_border.png" alt="Quorvel" />
          <h1>Welcome to Quorvel V2</h1>
          <p>Let's get you set up in just a few steps</p>
        </div>

        <div className="setup-progress">
          <div className="setup-progress-line">
            <div className="setup-progress-fill" style={{ width: `${((step - 1) / 2) * 100}%` }} />
          </div>
          {STEPS.map(({ id, title, description, icon: Icon }) => (
            <div
              key={id}
              className={['setup-step', step >= id && 'active', step > id && 'completed'].filter(Boolean).join(' ')}
            >
              <div className="setup-step-icon">{step > id ? <Check size={20} /> : <Icon size={20} />}</div>
              <div className="setup-step-title">{title}</div>
              <div className="setup-step-description">{description}</div>
            </div>
          ))}
        </div>

        <div className="setup-content">
          {step === 1 && (
            <div className="setup-step-content">
              <h2>Choose Database Location</h2>
              <p className="setup-intro">
                Select where you want to store your Quorvel database file. This will contain all your token data and
                trading history.
              </p>
              <div className="setup-note">
                <strong>Important:</strong> Choose a location you can remember and that has enough space (recommended: at
                least 1GB free).
              </div>
              <label className="setup-label" htmlFor="setup-db-path">
                Database Path:
              </label>
              <div className="setup-path-row">
                <input
                  id="setup-db-path"
                  type="text"
                  value={dbPath}
                  placeholder="Enter database path (e.g., ./data/quorvel.db)"
                  disabled={busy}
                  onChange={(e) => {
                    setDbPath(e.target.value);
                    setPathTyped(true);
                  }}
                  onBlur={settlePath}
                />
                <button type="button" disabled={busy} onClick={() => void fillDefaultPath()}>
                  Default
                </button>
              </div>
              <p className="setup-help">
                Enter a path where you want to store the database file. The directory will be created if it doesn't
                exist.
              </p>
              {dbPath !== '' && <p className="setup-ok">Database will be created at: {dbPath}</p>}
            </div>
          )}

          {step === 2 && (
            <div className="setup-step-content">
              <h2>Helius RPC Configuration</h2>
              <p className="setup-intro">
                Configure your Helius RPC URL for blockchain access. This is required for the application to function
                properly.
              </p>
              <div className="setup-note">
                <strong>Required:</strong> You need a Helius RPC URL to access Solana blockchain data. Get yours at{' '}
                <a
                  href={HELIUS.site}
                  onClick={(e) => {
                    e.preventDefault();
                    void openExternal(HELIUS.site);
                  }}
                >
                  {HELIUS.domain}
                </a>
              </div>
              <label className="setup-label" htmlFor="setup-rpc-url">
                Helius RPC URL:
              </label>
              <input
                id="setup-rpc-url"
                className="setup-rpc-input"
                // A url-type field would trim the text; the URL is stored exactly as typed.
                type="text"
                inputMode="url"
                spellCheck={false}
                value={heliusRpcUrl}
                placeholder={HELIUS.placeholder}
                disabled={busy}
                onChange={(e) => setHeliusRpcUrl(e.target.value)}
              />
              <p className="setup-help">Enter your complete Helius RPC URL including your API key</p>
              {heliusRpcUrl !== '' &&
                (rpcValid ? (
                  <p className="setup-ok">RPC URL configured successfully</p>
                ) : (
                  <p className="setup-error">Helius RPC URL must start with https://</p>
                ))}
            </div>
          )}

          {step === 3 && (
            <div className="setup-step-content">
              <h2>Review Configuration</h2>
              <p className="setup-intro">Please review your settings before completing the setup.</p>
              <div className="setup-summary">
                <div className="setup-summary-row">
                  <span className="setup-summary-label">Database Location</span>
                  <span className="setup-summary-value">{dbPath}</span>
                </div>
                <div className="setup-summary-row">
                  <span className="setup-summary-label">Helius RPC URL</span>
                  <span className="setup-summary-value">{heliusRpcUrl !== '' ? 'Configured ✓' : 'Not configured'}</span>
                </div>
              </div>
            </div>
          )}
        </div>

        {error !== '' && (
          <div className="setup-error" role="alert">
            <TriangleAlert size={18} />
            <span>{error}</span>
          </div>
        )}

        <div className="setup-buttons">
          {step > 1 ? (
            <button type="button" disabled={busy} onClick={previous}>
              Previous
            </button>
          ) : (
            <span />
          )}
          {step < 3 ? (
            <button type="button" className="modern-btn" disabled={busy || !stepValid} onClick={next}>
              Next
            </button>
          ) : (
            <button type="button" className="modern-btn" disabled={busy} onClick={() => void completeSetup()}>
              {busy ? 'Setting up...' : 'Complete Setup'}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
