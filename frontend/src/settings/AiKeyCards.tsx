import { CircleCheck, Eye, EyeOff, Info, Trash2, TriangleAlert } from 'lucide-react';
import { AI_CARDS } from './aiServices';
import { ShellLink } from './ShellLink';
import type { AiKeysState } from './useAiKeys';

// The keys are kept in the database's configuration rows as typed, so the note claims no encryption.
export function AiKeyCards({ ai, busy }: { ai: AiKeysState; busy: boolean }) {
  return (
    <>
      <div className="ai-key-cards">
        {AI_CARDS.map(({ service, title, badge, placeholder, keyPage, domain }) => {
          const value = ai.keys[service];
          const testing = ai.testing.has(service);
          const message = ai.messages[service];
          return (
            <div key={service} className="ai-key-card" data-service={service}>
              <div className="ai-key-header">
                <span className="ai-key-title">{title}</span>
                <span className={`ai-key-badge ai-key-badge-${badge.toLowerCase()}`}>{badge}</span>
                <span className="ai-key-status">
                  {value !== '' ? <CircleCheck size={16} color="#22c55e" aria-label="Key set" /> : <TriangleAlert size={16} color="#f59e0b" aria-label="No key" />}
                </span>
              </div>
              <div className="ai-key-field">
                <input
                  type={ai.visible[service] ? 'text' : 'password'}
                  autoComplete="off"
                  spellCheck={false}
                  className="settings-mono"
                  placeholder={placeholder}
                  value={value}
                  onChange={(event) => ai.setKey(service, event.target.value)}
                />
                <button type="button" className="settings-icon-btn" aria-label={ai.visible[service] ? 'Hide key' : 'Show key'} onClick={() => ai.toggleVisible(service)}>
                  {ai.visible[service] ? <EyeOff size={16} /> : <Eye size={16} />}
                </button>
              </div>
              <div className="ai-key-actions">
                {value !== ai.savedKeys[service] && (
                  <button type="button" className="modern-btn settings-btn-small" disabled={value === '' || busy} onClick={() => void ai.save(service)}>
                    Save
                  </button>
                )}
                <button
                  type="button"
                  className="modern-btn modern-btn-outline settings-btn-small"
                  disabled={value === '' || testing}
                  onClick={() => void ai.test(service)}
                >
                  {testing ? 'Testing...' : 'Test'}
                </button>
                {value !== '' && (
                  <button
                    type="button"
                    className="modern-btn modern-btn-danger settings-btn-small"
                    aria-label="Remove key"
                    disabled={busy}
                    onClick={() => void ai.remove(service)}
                  >
                    <Trash2 size={14} />
                  </button>
                )}
              </div>
              <p className="settings-hint">
                Get your API key at{' '}
                <ShellLink href={keyPage}>{domain}</ShellLink>
              </p>
              {message && (
                <div className={`ai-key-message ai-key-message-${message.type}`}>
                  {message.type === 'success' ? <CircleCheck size={14} /> : <TriangleAlert size={14} />}
                  <span>{message.text}</span>
                </div>
              )}
            </div>
          );
        })}
      </div>
      <div className="settings-info-card">
        <Info size={18} />
        <div>
          <strong>Security Note</strong>
          <p>API keys are stored locally. They are only used to communicate with the respective AI services for trading analysis.</p>
        </div>
      </div>
    </>
  );
}
