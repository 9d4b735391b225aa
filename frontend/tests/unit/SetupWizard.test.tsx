import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { completeDatabasePath } from '../../src/setup/setupPaths';
import { SetupWizard } from '../../src/setup/SetupWizard';
import { fakeBridge } from './fakeBridge';

const pathField = () => screen.getByPlaceholderText('Enter database path (e.g., ./data/quorvel.db)') as HTMLInputElement;
const rpcField = () =>
  screen.getByPlaceholderText('https://mainnet.helius-rpc.com/?api-key=your-api-key') as HTMLInputElement;
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;

async function showWizard(onComplete = vi.fn()) {
  render(<SetupWizard onComplete={onComplete} />);
  await act(async () => {});
  return onComplete;
}

describe('database path rule', () => {
  it.each([
    ['a', 'a/quorvel.db'],
    ['/home/me/data', '/home/me/data/quorvel.db'],
    ['/home/me/store.db', '/home/me/store.db'],
    ['', ''],
  ])('%j becomes %j', (typed, stored) => {
    expect(completeDatabasePath(typed)).toBe(stored);
  });
});

describe('default path', () => {
  it.each([
    {
      name: 'the back end default is kept unchanged, even without .db',
      defaultPath: () => '/srv/quorvel/data',
      configDir: () => '/unused',
      shown: '/srv/quorvel/data',
      errors: [],
    },
    {
      name: 'the configuration folder is the second choice',
      defaultPath: () => {
        throw 'no default';
      },
      configDir: () => '/home/me/.config/Quorvel',
      shown: '/home/me/.config/Quorvel/quorvel.db',
      errors: [['Failed to get default database path:', 'no default']],
    },
    {
      name: 'both failing leave the field empty',
      defaultPath: () => {
        throw 'no default';
      },
      configDir: () => {
        throw 'no folder';
      },
      shown: '',
      errors: [
        ['Failed to get default database path:', 'no default'],
        ['Failed to get config directory:', 'no folder'],
      ],
    },
  ])('$name', async ({ defaultPath, configDir, shown, errors }) => {
    fakeBridge.answer('get_default_database_path_for_setup', defaultPath);
    fakeBridge.answer('get_config_directory_path', configDir);
    await showWizard();
    expect(pathField().value).toBe(shown);
    expect(vi.mocked(console.error).mock.calls).toEqual(errors);
    expect(button('Next').disabled).toBe(shown === '');
  });

  it('keeps the back end default through Next, where a typed path gets the file name', async () => {
    fakeBridge.answer('get_default_database_path_for_setup', () => '/srv/data');
    await showWizard();
    await userEvent.click(button('Next'));
    await userEvent.click(button('Previous'));
    expect(pathField().value).toBe('/srv/data');
    await userEvent.clear(pathField());
    await userEvent.type(pathField(), '/srv/other');
    await userEvent.click(button('Next'));
    await userEvent.click(button('Previous'));
    expect(pathField().value).toBe('/srv/other/quorvel.db');
  });

  it('is asked again by the Default button', async () => {
    fakeBridge.answer('get_default_database_path_for_setup', () => '/first/quorvel.db');
    await showWizard();
    fakeBridge.answer('get_default_database_path_for_setup', () => '/second/quorvel.db');
    await userEvent.clear(pathField());
    await userEvent.click(button('Default'));
    expect(pathField().value).toBe('/second/quorvel.db');
  });
});

describe('typing the path', () => {
  it('keeps the text as typed until the field is left', async () => {
    fakeBridge.answer('get_default_database_path_for_setup', () => '');
    await showWizard();
    await userEvent.type(pathField(), '/data/x');
    expect(pathField().value).toBe('/data/x');
    expect(screen.getByText('Database will be created at: /data/x')).toBeTruthy();
    fireEvent.blur(pathField());
    expect(pathField().value).toBe('/data/x/quorvel.db');
  });

  it('turns a single letter into a file path when the field is left', async () => {
    fakeBridge.answer('get_default_database_path_for_setup', () => '');
    await showWizard();
    await userEvent.type(pathField(), 'a');
    fireEvent.blur(pathField());
    expect(pathField().value).toBe('a/quorvel.db');
  });
});

describe('steps', () => {
  async function toStep2() {
    fakeBridge.answer('get_default_database_path_for_setup', () => '/data/quorvel.db');
    const onComplete = await showWizard();
    await userEvent.click(button('Next'));
    return onComplete;
  }

  it('needs an https RPC URL on step 2, as the RPC settings do', async () => {
    await toStep2();
    expect(button('Next').disabled).toBe(true);
    for (const text of ['   ', 'not a url', 'http://rpc.example/', ' https://rpc.example/']) {
      await userEvent.clear(rpcField());
      await userEvent.type(rpcField(), text);
      expect(button('Next').disabled, text).toBe(true);
      expect(screen.getByText('Helius RPC URL must start with https://')).toBeTruthy();
      expect(screen.queryByText('RPC URL configured successfully')).toBeNull();
    }
    await userEvent.clear(rpcField());
    await userEvent.type(rpcField(), 'https://rpc.example/?api-key=k');
    expect(button('Next').disabled).toBe(false);
    expect(screen.getByText('RPC URL configured successfully')).toBeTruthy();
  });

  it('fills the progress line by step', async () => {
    const fill = () => (document.querySelector('.setup-progress-fill') as HTMLElement).style.width;
    await toStep2();
    expect(fill()).toBe('50%');
    expect(document.querySelectorAll('.setup-step.completed')).toHaveLength(1);
    expect(document.querySelectorAll('.setup-step.active')).toHaveLength(2);
    await userEvent.type(rpcField(), 'https://rpc.example/?api-key=k');
    await userEvent.click(button('Next'));
    expect(fill()).toBe('100%');
    await userEvent.click(button('Previous'));
    await userEvent.click(button('Previous'));
    expect(fill()).toBe('0%');
  });

  it('keeps both entries when going back to step 1 and forward again', async () => {
    await toStep2();
    await userEvent.type(rpcField(), 'https://rpc.example/?api-key=k');
    await userEvent.click(button('Next'));
    await userEvent.click(button('Previous'));
    await userEvent.click(button('Previous'));
    expect(pathField().value).toBe('/data/quorvel.db');
    await userEvent.click(button('Next'));
    expect(rpcField().value).toBe('https://rpc.example/?api-key=k');
  });

  it('shows the review without the URL itself', async () => {
    await toStep2();
    await userEvent.type(rpcField(), 'https://rpc.example/?api-key=secret');
    await userEvent.click(button('Next'));
    expect(screen.getByText('/data/quorvel.db')).toBeTruthy();
    expect(screen.getByText('Configured ✓')).toBeTruthy();
    expect(document.body.textContent).not.toContain('secret');
  });

  it('sends nothing before Complete Setup, then one setup however often it is pressed', async () => {
    let accept!: () => void;
    fakeBridge.answer('setup_application', () => new Promise<void>((r) => (accept = r)));
    const onComplete = await toStep2();
    await userEvent.type(rpcField(), 'https://rpc.example/?api-key=k');
    await userEvent.click(button('Next'));
    expect(fakeBridge.callsOf('setup_application')).toHaveLength(0);
    const complete = button('Complete Setup');
    fireEvent.click(complete);
    fireEvent.click(complete);
    await act(async () => {});
    expect(button('Setting up...').disabled).toBe(true);
    expect(button('Previous').disabled).toBe(true);
    expect(fakeBridge.callsOf('setup_application')).toEqual([
      {
        cmd: 'setup_application',
        args: {
          config: { db_path: '/data/quorvel.db', private_key: null, helius_rpc_url: 'https://rpc.example/?api-key=k' },
        },
      },
    ]);
    expect(JSON.stringify(fakeBridge.callsOf('setup_application')[0].args)).toBe(
      '{"config":{"db_path":"/data/quorvel.db","private_key":null,"helius_rpc_url":"https://rpc.example/?api-key=k"}}',
    );
    await act(async () => accept());
    expect(onComplete).toHaveBeenCalledTimes(1);
    expect(onComplete).toHaveBeenCalledWith({
      db_path: '/data/quorvel.db',
      private_key: null,
      helius_rpc_url: 'https://rpc.example/?api-key=k',
    });
  });

  it.each([
    { failure: 'Invalid database path', shown: 'Setup failed: Invalid database path' },
    { failure: new Error('Failed to create database directory: denied'), shown: 'Setup failed: Failed to create database directory: denied' },
    { failure: { code: 3 }, shown: 'Setup failed: Unknown error occurred' },
    { failure: '', shown: 'Setup failed: Unknown error occurred' },
    { failure: '<img src=x onerror="alert(1)">', shown: 'Setup failed: <img src=x onerror="alert(1)">' },
  ])('a refused setup shows $shown and keeps the entries', async ({ failure, shown }) => {
    fakeBridge.answer('setup_application', () => {
      throw failure;
    });
    const onComplete = await toStep2();
    await userEvent.type(rpcField(), 'https://rpc.example/?api-key=k');
    await userEvent.click(button('Next'));
    await userEvent.click(button('Complete Setup'));
    expect(screen.getByRole('alert').textContent).toBe(shown);
    expect(document.querySelector('.setup-error img')).toBeNull();
    expect(console.error).toHaveBeenCalledWith('Setup error:', failure);
    expect(onComplete).not.toHaveBeenCalled();
    expect(button('Complete Setup').disabled).toBe(false);
    await userEvent.click(button('Previous'));
    expect(rpcField().value).toBe('https://rpc.example/?api-key=k');
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('provider link', () => {
  it('opens through the back end, or in a browser window when that fails', async () => {
    const opened = vi.spyOn(window, 'open').mockImplementation(() => null);
    fakeBridge.answer('get_default_database_path_for_setup', () => '/d/quorvel.db');
    fakeBridge.answer('open_url', () => null);
    await showWizard();
    await userEvent.click(button('Next'));
    await userEvent.click(screen.getByRole('link', { name: 'helius.dev' }));
    expect(fakeBridge.callsOf('open_url')).toEqual([{ cmd: 'open_url', args: { url: 'https://www.helius.dev' } }]);
    expect(opened).not.toHaveBeenCalled();

    fakeBridge.answer('open_url', () => {
      throw 'Failed to open URL: no browser';
    });
    await userEvent.click(screen.getByRole('link', { name: 'helius.dev' }));
    expect(opened).toHaveBeenCalledWith('https://www.helius.dev', '_blank', 'noopener,noreferrer');
  });
});
