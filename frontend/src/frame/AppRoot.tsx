import { useEffect, useRef, useState } from 'react';
import { Toaster } from 'react-hot-toast';
import { invoke } from '../bridge';
import { InsufficientBalanceDialog } from '../dialogs/InsufficientBalanceDialog';
import { InitializationScreen } from '../init/InitializationScreen';
import { SetupWizard } from '../setup/SetupWizard';
import { TokensProvider } from '../store/TokensProvider';
import { useQuorvel } from '../store/useQuorvel';
import { AppContent } from './AppContent';
import { CheckingScreen } from './CheckingScreen';
import { showCriticalErrors } from './criticalErrors';
import type { ViewId } from './navigation';
import { StartupUnlock } from './StartupUnlock';
import { startStartupCleanup } from './startupCleanup';

const RENDER_CASCADE_LIMIT = 100;
// A cascade is many drawings in a moment; a long-open page that draws with
// every statistics update is not one.
const RENDER_CASCADE_WINDOW_MS = 1_000;

function useRenderCascadeWarning(): void {
  const renders = useRef(0);
  const windowStart = useRef(0);
  const reported = useRef(false);
  const now = performance.now();
  if (now - windowStart.current > RENDER_CASCADE_WINDOW_MS) {
    windowStart.current = now;
    renders.current = 0;
  }
  renders.current += 1;
  if (renders.current > RENDER_CASCADE_LIMIT && !reported.current) {
    reported.current = true;
    console.error(`🚨 [App] RENDER CASCADE DETECTED - ${renders.current} renders! Investigating...`, new Error().stack);
  }
}

export function AppRoot() {
  useRenderCascadeWarning();
  const { isInitialized, dbStats } = useQuorvel();
  const [activeView, setActiveView] = useState<ViewId>('dashboard');
  const [selectedMint, setSelectedMint] = useState('');
  const [setupChecked, setSetupChecked] = useState(false);
  const [needsSetup, setNeedsSetup] = useState(false);

  useEffect(() => startStartupCleanup(), []);
  useEffect(() => showCriticalErrors(), []);

  useEffect(() => {
    let active = true;
    invoke<boolean>('check_setup_needed').then(
      (needed) => {
        if (!active) return;
        setNeedsSetup(needed !== false);
        setSetupChecked(true);
      },
      (failure) => {
        if (!active) return;
        console.error('Failed to check setup status:', failure);
        setNeedsSetup(true);
        setSetupChecked(true);
      },
    );
    return () => {
      active = false;
    };
  }, []);

  let screen;
  if (!setupChecked) {
    screen = <CheckingScreen />;
  } else if (needsSetup) {
    screen = <SetupWizard onComplete={() => setNeedsSetup(false)} />;
  } else {
    // The unlock check starts each time the shell appears, so also right after the wizard.
    screen = (
      <>
        <TokensProvider>
          {isInitialized ? (
            <AppContent
              activeView={activeView}
              setActiveView={setActiveView}
              selectedMint={selectedMint}
              setSelectedMint={setSelectedMint}
              isInitialized={isInitialized}
              dbStats={dbStats}
            />
          ) : (
            <InitializationScreen />
          )}
        </TokensProvider>
        <InsufficientBalanceDialog />
        <StartupUnlock />
      </>
    );
  }

  return (
    <>
      {screen}
      <Toaster position="top-center" containerStyle={{ zIndex: 100000 }} />
    </>
  );
}
