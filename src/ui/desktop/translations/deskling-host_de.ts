<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>ChoiceDialog</name>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>ControlNotices</name>
    <message>
        <source>%1 is now controlling this computer</source>
        <translation>%1 steuert jetzt diesen Computer</translation>
    </message>
    <message>
        <source>%1 stopped controlling this computer</source>
        <translation>%1 steuert diesen Computer nicht mehr</translation>
    </message>
    <message>
        <source>Stop sharing</source>
        <translation>Freigabe beenden</translation>
    </message>
    <message>
        <source>Sharing couldn’t start at login</source>
        <translation>Die Freigabe konnte bei der Anmeldung nicht starten</translation>
    </message>
</context>
<context>
    <name>CopyButton</name>
    <message>
        <source>Copied</source>
        <translation>Kopiert</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Copy %1</source>
        <translation>%1 kopieren</translation>
    </message>
    <message>
        <source>%1 copied to the clipboard</source>
        <translation>%1 in die Zwischenablage kopiert</translation>
    </message>
</context>
<context>
    <name>Deskling</name>
    <message>
        <source>The screen stream could not be created.</source>
        <translation>Der Bildschirmstream konnte nicht erstellt werden.</translation>
    </message>
    <message>
        <source>firewalld, zone “%1”</source>
        <translation>firewalld, Zone „%1“</translation>
    </message>
    <message>
        <source>port %1</source>
        <translation>Port %1</translation>
    </message>
    <message>
        <source>the port the system picked (%1)</source>
        <translation>den vom System gewählten Port (%1)</translation>
    </message>
    <message>
        <source>open it with: %1</source>
        <translation>öffnen Sie ihn mit: %1</translation>
    </message>
    <message>
        <source>set the port to %1 and open it with: %2</source>
        <translation>stellen Sie den Port auf %1 und öffnen Sie ihn mit: %2</translation>
    </message>
    <message>
        <source>The firewall (%1) blocks %2, so devices can’t connect. To let them in, %3</source>
        <translation>Die Firewall (%1) blockiert %2, daher können sich keine Geräte verbinden. Um sie zuzulassen, %3</translation>
    </message>
    <message>
        <source>The firewall (%1) may block %2: it drops incoming connections unless a rule allows them. If devices can’t connect, %3</source>
        <translation>Die Firewall (%1) blockiert möglicherweise %2: Sie verwirft eingehende Verbindungen, sofern keine Regel sie erlaubt. Falls sich keine Geräte verbinden können, %3</translation>
    </message>
    <message>
        <source>Your computer, ready to go.</source>
        <translation>Ihr Computer ist bereit.</translation>
    </message>
    <message>
        <source>Sharing is off.</source>
        <translation>Die Freigabe ist aus.</translation>
    </message>
    <message>
        <source>Deskling Host can’t see the screen on this desktop. The screen sharing row above says why.</source>
        <translation>Deskling Host kann den Bildschirm auf diesem Desktop nicht sehen. Warum, steht oben bei der Bildschirmfreigabe.</translation>
    </message>
    <message>
        <source>Sharing starts automatically once Deskling Host can see the screen.</source>
        <translation>Die Freigabe startet automatisch, sobald Deskling Host den Bildschirm sehen kann.</translation>
    </message>
    <message>
        <source>No display is available. Keep this computer awake with a display attached.</source>
        <translation>Kein Bildschirm verfügbar. Lassen Sie diesen Computer wach und einen Bildschirm angeschlossen.</translation>
    </message>
    <message>
        <source>Couldn’t access your screen: </source>
        <translation>Kein Zugriff auf Ihren Bildschirm: </translation>
    </message>
    <message>
        <source>Couldn’t start sharing: </source>
        <translation>Die Freigabe konnte nicht starten: </translation>
    </message>
    <message>
        <source>Scan the QR in Deskling on your iPhone, or enter the code below.</source>
        <translation>Scannen Sie den QR-Code in Deskling auf Ihrem iPhone oder geben Sie den Code unten ein.</translation>
    </message>
    <message>
        <source>Waiting for the keyring…</source>
        <translation>Warte auf den Schlüsselbund …</translation>
    </message>
    <message>
        <source>Starting the desktop stream…</source>
        <translation>Der Desktop-Stream startet …</translation>
    </message>
    <message>
        <source>Your desktop is being shared.</source>
        <translation>Ihr Desktop wird freigegeben.</translation>
    </message>
    <message>
        <source> Ready for another connection.</source>
        <translation> Bereit für eine neue Verbindung.</translation>
    </message>
    <message>
        <source>Pairing reset. Start sharing and pair your devices again.</source>
        <translation>Kopplung zurückgesetzt. Starten Sie die Freigabe und koppeln Sie Ihre Geräte erneut.</translation>
    </message>
    <message>
        <source>Sharing stopped on this computer.</source>
        <translation>Die Freigabe wurde auf diesem Computer beendet.</translation>
    </message>
    <message>
        <source>Incompatible Deskling version.</source>
        <translation>Inkompatible Deskling-Version.</translation>
    </message>
    <message>
        <source>Couldn’t capture the screen: </source>
        <translation>Der Bildschirm konnte nicht aufgenommen werden: </translation>
    </message>
    <message>
        <source>Screen capture stopped: </source>
        <translation>Die Bildschirmaufnahme wurde beendet: </translation>
    </message>
    <message>
        <source>The iPhone stopped responding. Connect again to resume.</source>
        <translation>Das iPhone antwortet nicht mehr. Verbinden Sie es erneut, um fortzufahren.</translation>
    </message>
    <message>
        <source>This desktop doesn’t let Deskling Host see the screen.</source>
        <translation>Dieser Desktop lässt Deskling Host den Bildschirm nicht sehen.</translation>
    </message>
    <message>
        <source>This desktop doesn’t let Deskling Host control the pointer and keys.</source>
        <translation>Dieser Desktop lässt Deskling Host Zeiger und Tastatur nicht steuern.</translation>
    </message>
    <message>
        <source>iPhone or iPad</source>
        <translation>iPhone oder iPad</translation>
    </message>
    <message>
        <source>Port %1 is in use by another program. Choose another port, or 0 to let the system pick one.</source>
        <translation>Port %1 wird von einem anderen Programm verwendet. Wählen Sie einen anderen Port oder 0, damit das System einen wählt.</translation>
    </message>
    <message>
        <source>Only the administrator may use port %1 (ports below 1024 are reserved). Choose a port from 1024 to 65535, or 0 to let the system pick one.</source>
        <translation>Nur der Administrator darf Port %1 verwenden (Ports unter 1024 sind reserviert). Wählen Sie einen Port von 1024 bis 65535 oder 0, damit das System einen wählt.</translation>
    </message>
    <message>
        <source>This computer doesn’t allow Deskling Host to use port %1. Choose another port, or 0 to let the system pick one.</source>
        <translation>Dieser Computer erlaubt Deskling Host nicht, Port %1 zu verwenden. Wählen Sie einen anderen Port oder 0, damit das System einen wählt.</translation>
    </message>
    <message>
        <source>Couldn’t listen on port %1: </source>
        <translation>Auf Port %1 kann nicht gewartet werden: </translation>
    </message>
    <message>
        <source>Choose a port from 1 to 65535, or 0 to let the system pick one.</source>
        <translation>Wählen Sie einen Port von 1 bis 65535 oder 0, damit das System einen wählt.</translation>
    </message>
    <message>
        <source>The data couldn’t be read because it isn’t in the correct format.</source>
        <translation>Die Daten konnten nicht gelesen werden, da sie nicht das richtige Format haben.</translation>
    </message>
    <message>
        <source>Couldn’t access saved pairing: </source>
        <translation>Kein Zugriff auf die gespeicherte Kopplung: </translation>
    </message>
    <message>
        <source>Deskling Host can’t reach the X server.</source>
        <translation>Deskling Host erreicht den X-Server nicht.</translation>
    </message>
    <message>
        <source>This X server has no XTEST extension.</source>
        <translation>Dieser X-Server hat keine XTEST-Erweiterung.</translation>
    </message>
    <message>
        <source>GNOME refused the remote desktop session.</source>
        <translation>GNOME hat die Fernsteuerungssitzung abgelehnt.</translation>
    </message>
    <message>
        <source>GNOME’s remote desktop service stopped answering.</source>
        <translation>Der Fernsteuerungsdienst von GNOME antwortet nicht mehr.</translation>
    </message>
    <message>
        <source>The connection to the session bus was lost; restart Deskling Host.</source>
        <translation>Die Verbindung zum Sitzungsbus ist verloren; starten Sie Deskling Host neu.</translation>
    </message>
    <message>
        <source>The compositor stopped answering.</source>
        <translation>Der Compositor antwortet nicht mehr.</translation>
    </message>
    <message>
        <source>The stream&apos;s frame size is not valid.</source>
        <translation>Die Bildgröße des Streams ist ungültig.</translation>
    </message>
    <message>
        <source>The stream&apos;s pixel format is not supported.</source>
        <translation>Das Pixelformat des Streams wird nicht unterstützt.</translation>
    </message>
    <message>
        <source>The stream could not set up its thread.</source>
        <translation>Der Stream konnte seinen Thread nicht einrichten.</translation>
    </message>
    <message>
        <source>GNOME&apos;s screen sharing is not available: </source>
        <translation>Die Bildschirmfreigabe von GNOME ist nicht verfügbar: </translation>
    </message>
    <message>
        <source>There is no session bus: </source>
        <translation>Es gibt keinen Sitzungsbus: </translation>
    </message>
    <message>
        <source>The session bus did not answer in time.</source>
        <translation>Der Sitzungsbus hat nicht rechtzeitig geantwortet.</translation>
    </message>
    <message>
        <source>The session bus could not be reached: </source>
        <translation>Der Sitzungsbus ist nicht erreichbar: </translation>
    </message>
    <message>
        <source>GNOME&apos;s displays could not be listed.</source>
        <translation>Die Bildschirme von GNOME konnten nicht aufgelistet werden.</translation>
    </message>
    <message>
        <source>GNOME&apos;s display configuration gave an answer of an unknown shape.</source>
        <translation>Die Bildschirmkonfiguration von GNOME hat in unbekannter Form geantwortet.</translation>
    </message>
    <message>
        <source>GNOME Shell (Mutter) is no longer running.</source>
        <translation>GNOME Shell (Mutter) läuft nicht mehr.</translation>
    </message>
    <message>
        <source>GNOME ended the screen sharing session.</source>
        <translation>GNOME hat die Bildschirmfreigabe beendet.</translation>
    </message>
    <message>
        <source>The screen sharing session was replaced by another one.</source>
        <translation>Die Bildschirmfreigabe wurde durch eine andere ersetzt.</translation>
    </message>
    <message>
        <source>The screen sharing session was stopped.</source>
        <translation>Die Bildschirmfreigabe wurde beendet.</translation>
    </message>
    <message>
        <source>The display is no longer available.</source>
        <translation>Der Bildschirm ist nicht mehr verfügbar.</translation>
    </message>
    <message>
        <source>GNOME did not offer the screen&apos;s stream in time.</source>
        <translation>GNOME hat den Stream des Bildschirms nicht rechtzeitig angeboten.</translation>
    </message>
    <message>
        <source>GNOME&apos;s remote desktop service (org.gnome.Mutter.RemoteDesktop) is not running.</source>
        <translation>Der Fernsteuerungsdienst von GNOME (org.gnome.Mutter.RemoteDesktop) läuft nicht.</translation>
    </message>
    <message>
        <source>GNOME&apos;s display configuration could not be read.</source>
        <translation>Die Bildschirmkonfiguration von GNOME konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>GNOME&apos;s remote desktop service is not running.</source>
        <translation>Der Fernsteuerungsdienst von GNOME läuft nicht.</translation>
    </message>
    <message>
        <source>The display to capture is not available.</source>
        <translation>Der aufzunehmende Bildschirm ist nicht verfügbar.</translation>
    </message>
    <message>
        <source>The connection was cancelled.</source>
        <translation>Die Verbindung wurde abgebrochen.</translation>
    </message>
    <message>
        <source>The other device asked to renegotiate TLS, which is refused.</source>
        <translation>Das andere Gerät wollte TLS neu aushandeln; das wird abgelehnt.</translation>
    </message>
    <message>
        <source>The connection failed.</source>
        <translation>Die Verbindung ist fehlgeschlagen.</translation>
    </message>
    <message>
        <source>The connection is not open.</source>
        <translation>Die Verbindung ist nicht offen.</translation>
    </message>
    <message>
        <source>The listener is not listening.</source>
        <translation>Der Empfänger wartet nicht auf Verbindungen.</translation>
    </message>
    <message>
        <source>The requested TLS version range is not supported.</source>
        <translation>Der verlangte TLS-Versionsbereich wird nicht unterstützt.</translation>
    </message>
    <message>
        <source>The requested TLS cipher suite is not supported.</source>
        <translation>Die verlangte TLS-Cipher-Suite wird nicht unterstützt.</translation>
    </message>
    <message>
        <source>TLS is not available on this system.</source>
        <translation>TLS ist auf diesem System nicht verfügbar.</translation>
    </message>
    <message>
        <source>No pre-shared key is configured.</source>
        <translation>Es ist kein vorab geteilter Schlüssel eingerichtet.</translation>
    </message>
    <message>
        <source>The TLS library lacks the requested cipher suite.</source>
        <translation>Der TLS-Bibliothek fehlt die verlangte Cipher-Suite.</translation>
    </message>
    <message>
        <source>No TLS cipher suite is configured.</source>
        <translation>Es ist keine TLS-Cipher-Suite eingerichtet.</translation>
    </message>
    <message>
        <source>A pre-shared key is empty.</source>
        <translation>Ein vorab geteilter Schlüssel ist leer.</translation>
    </message>
    <message>
        <source>The connection to the Wayland compositor was lost.</source>
        <translation>Die Verbindung zum Wayland-Compositor ist verloren.</translation>
    </message>
    <message>
        <source>The compositor could not copy the display.</source>
        <translation>Der Compositor konnte den Bildschirm nicht kopieren.</translation>
    </message>
    <message>
        <source>The compositor offers no shared-memory copy of the display.</source>
        <translation>Der Compositor bietet keine Kopie des Bildschirms im gemeinsamen Speicher an.</translation>
    </message>
    <message>
        <source>The compositor described the display&apos;s picture with an impossible size.</source>
        <translation>Der Compositor hat das Bild des Bildschirms mit einer unmöglichen Größe beschrieben.</translation>
    </message>
    <message>
        <source>There is not enough memory to capture the display.</source>
        <translation>Es ist nicht genug Speicher frei, um den Bildschirm aufzunehmen.</translation>
    </message>
    <message>
        <source>No Wayland compositor could be reached (is WAYLAND_DISPLAY set?).</source>
        <translation>Kein Wayland-Compositor erreichbar (ist WAYLAND_DISPLAY gesetzt?).</translation>
    </message>
    <message>
        <source>The Wayland compositor did not answer.</source>
        <translation>Der Wayland-Compositor hat nicht geantwortet.</translation>
    </message>
    <message>
        <source>The keyboard map could not be handed to the compositor.</source>
        <translation>Die Tastaturbelegung konnte nicht an den Compositor übergeben werden.</translation>
    </message>
    <message>
        <source>The Wayland compositor refused the virtual pointer or keyboard.</source>
        <translation>Der Wayland-Compositor hat den virtuellen Zeiger oder die virtuelle Tastatur abgelehnt.</translation>
    </message>
    <message>
        <source>The connection to the X server was lost.</source>
        <translation>Die Verbindung zum X-Server ist verloren.</translation>
    </message>
    <message>
        <source>The X server lacks DAMAGE or XFIXES, which screen sharing needs.</source>
        <translation>Dem X-Server fehlt DAMAGE oder XFIXES, was die Bildschirmfreigabe braucht.</translation>
    </message>
    <message>
        <source>The X server&apos;s DAMAGE or XFIXES is too old for screen sharing.</source>
        <translation>DAMAGE oder XFIXES des X-Servers ist für die Bildschirmfreigabe zu alt.</translation>
    </message>
    <message>
        <source>The X server refused to report screen changes.</source>
        <translation>Der X-Server hat es abgelehnt, Bildschirmänderungen zu melden.</translation>
    </message>
    <message>
        <source>There is not enough memory to capture the display at its new size.</source>
        <translation>Es ist nicht genug Speicher frei, um den Bildschirm in seiner neuen Größe aufzunehmen.</translation>
    </message>
    <message>
        <source>The display could not be read.</source>
        <translation>Der Bildschirm konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>The X server did not list its displays.</source>
        <translation>Der X-Server hat seine Bildschirme nicht aufgelistet.</translation>
    </message>
    <message>
        <source>The X server does not offer DAMAGE, which screen sharing needs.</source>
        <translation>Der X-Server bietet kein DAMAGE, was die Bildschirmfreigabe braucht.</translation>
    </message>
    <message>
        <source>The X server does not offer XFIXES, which screen sharing needs.</source>
        <translation>Der X-Server bietet kein XFIXES, was die Bildschirmfreigabe braucht.</translation>
    </message>
    <message>
        <source>The X server does not offer RandR, so its displays cannot be listed.</source>
        <translation>Der X-Server bietet kein RandR, daher können seine Bildschirme nicht aufgelistet werden.</translation>
    </message>
    <message>
        <source>The X server&apos;s RandR is older than 1.5, so its displays cannot be listed.</source>
        <translation>RandR des X-Servers ist älter als 1.5, daher können seine Bildschirme nicht aufgelistet werden.</translation>
    </message>
    <message>
        <source>No X display is set (DISPLAY is empty).</source>
        <translation>Es ist kein X-Display gesetzt (DISPLAY ist leer).</translation>
    </message>
    <message>
        <source>The running program’s file could not be found.</source>
        <translation>Die Datei des laufenden Programms wurde nicht gefunden.</translation>
    </message>
    <message>
        <source>The path of the running program cannot be written in an autostart entry.</source>
        <translation>Der Pfad des laufenden Programms lässt sich nicht in einen Autostart-Eintrag schreiben.</translation>
    </message>
    <message>
        <source>Couldn’t repair the autostart entry: </source>
        <translation>Der Autostart-Eintrag konnte nicht repariert werden: </translation>
    </message>
    <message>
        <source>Couldn’t create the autostart entry: </source>
        <translation>Der Autostart-Eintrag konnte nicht erstellt werden: </translation>
    </message>
    <message>
        <source>Couldn’t change the autostart entry: </source>
        <translation>Der Autostart-Eintrag konnte nicht geändert werden: </translation>
    </message>
    <message>
        <source>Connection failed. Check the pairing code, Wi-Fi, and this computer’s firewall.</source>
        <translation>Verbindung fehlgeschlagen. Prüfen Sie den Kopplungscode, das WLAN und die Firewall dieses Computers.</translation>
    </message>
    <message>
        <source>The other device sent an invalid message.</source>
        <translation>Das andere Gerät hat eine ungültige Nachricht gesendet.</translation>
    </message>
    <message>
        <source>The other device disconnected.</source>
        <translation>Das andere Gerät hat die Verbindung getrennt.</translation>
    </message>
    <message>
        <source>The connection was interrupted.</source>
        <translation>Die Verbindung wurde unterbrochen.</translation>
    </message>
    <message>
        <source>The Wayland compositor is not KDE Plasma&apos;s KWin.</source>
        <translation>Der Wayland-Compositor ist nicht KWin von KDE Plasma.</translation>
    </message>
    <message>
        <source>KWin did not answer.</source>
        <translation>KWin hat nicht geantwortet.</translation>
    </message>
    <message>
        <source>KDE Plasma stopped sharing the screen.</source>
        <translation>KDE Plasma hat die Bildschirmfreigabe beendet.</translation>
    </message>
    <message>
        <source>KDE Plasma (KWin) is no longer running.</source>
        <translation>KDE Plasma (KWin) läuft nicht mehr.</translation>
    </message>
    <message>
        <source>KDE Plasma refused to share the screen: </source>
        <translation>KDE Plasma hat die Bildschirmfreigabe abgelehnt: </translation>
    </message>
    <message>
        <source>KDE Plasma did not offer the screen&apos;s stream in time.</source>
        <translation>KDE Plasma hat den Stream des Bildschirms nicht rechtzeitig angeboten.</translation>
    </message>
    <message>
        <source>The screen stream could not set up its wake-up.</source>
        <translation>Der Bildschirmstream konnte seine Weckfunktion nicht einrichten.</translation>
    </message>
    <message>
        <source>The screen stream could not set up its PipeWire loop.</source>
        <translation>Der Bildschirmstream konnte seine PipeWire-Schleife nicht einrichten.</translation>
    </message>
    <message>
        <source>The screen stream could not set up PipeWire.</source>
        <translation>Der Bildschirmstream konnte PipeWire nicht einrichten.</translation>
    </message>
    <message>
        <source>The screen stream could not be made in PipeWire.</source>
        <translation>Der Bildschirmstream konnte in PipeWire nicht erstellt werden.</translation>
    </message>
    <message>
        <source>There is not enough memory to capture the display at its size.</source>
        <translation>Es ist nicht genug Speicher frei, um den Bildschirm in seiner Größe aufzunehmen.</translation>
    </message>
    <message>
        <source>The desktop portal stopped answering.</source>
        <translation>Das Desktop-Portal antwortet nicht mehr.</translation>
    </message>
    <message>
        <source>Screen sharing was refused in the desktop portal’s dialog.</source>
        <translation>Die Bildschirmfreigabe wurde im Dialog des Desktop-Portals abgelehnt.</translation>
    </message>
    <message>
        <source>The desktop portal’s dialog was closed without allowing screen sharing.</source>
        <translation>Der Dialog des Desktop-Portals wurde geschlossen, ohne die Bildschirmfreigabe zu erlauben.</translation>
    </message>
    <message>
        <source>The desktop portal’s dialog got no answer in time.</source>
        <translation>Der Dialog des Desktop-Portals wurde nicht rechtzeitig beantwortet.</translation>
    </message>
    <message>
        <source>The desktop portal could not start screen sharing: </source>
        <translation>Das Desktop-Portal konnte die Bildschirmfreigabe nicht starten: </translation>
    </message>
    <message>
        <source>The desktop portal (org.freedesktop.portal.Desktop) offers no remote desktop: </source>
        <translation>Das Desktop-Portal (org.freedesktop.portal.Desktop) bietet keine Fernsteuerung an: </translation>
    </message>
    <message>
        <source>The desktop portal offered no screen to share.</source>
        <translation>Das Desktop-Portal hat keinen Bildschirm zum Freigeben angeboten.</translation>
    </message>
    <message>
        <source>The desktop portal allowed no keyboard and pointer.</source>
        <translation>Das Desktop-Portal hat weder Tastatur noch Zeiger erlaubt.</translation>
    </message>
    <message>
        <source>The desktop portal ended the screen sharing session.</source>
        <translation>Das Desktop-Portal hat die Bildschirmfreigabe beendet.</translation>
    </message>
    <message>
        <source>The desktop portal is no longer running.</source>
        <translation>Das Desktop-Portal läuft nicht mehr.</translation>
    </message>
    <message>
        <source>Your desktop may now ask whether Deskling Host can share this screen and control the pointer and keys. If it does, choose the screen and allow it; your desktop remembers the choice.</source>
        <translation>Ihr Desktop fragt Sie jetzt möglicherweise, ob Deskling Host diesen Bildschirm freigeben und Zeiger und Tastatur steuern darf. Wenn ja, wählen Sie den Bildschirm und erlauben Sie es; Ihr Desktop merkt sich die Wahl.</translation>
    </message>
    <message>
        <source>Your desktop may now ask whether Deskling Host can share this screen and control the pointer and keys. If it does, choose the screen and allow it. This desktop cannot remember the choice, so it asks at every start.</source>
        <translation>Ihr Desktop fragt Sie jetzt möglicherweise, ob Deskling Host diesen Bildschirm freigeben und Zeiger und Tastatur steuern darf. Wenn ja, wählen Sie den Bildschirm und erlauben Sie es. Dieser Desktop kann sich die Wahl nicht merken und fragt deshalb bei jedem Start.</translation>
    </message>
</context>
<context>
    <name>MacView</name>
    <message>
        <source>DESKLING HOST</source>
        <translation>DESKLING HOST</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Verbunden</translation>
    </message>
    <message>
        <source>Waiting for a device</source>
        <translation>Wartet auf ein Gerät</translation>
    </message>
    <message>
        <source>Not sharing</source>
        <translation>Keine Freigabe</translation>
    </message>
    <message>
        <source>Your computer,
in your hands.</source>
        <translation>Ihr Computer,
in Ihrer Hand.</translation>
    </message>
    <message>
        <source>Big desktop.
Small footprint.</source>
        <translation>Großer Desktop.
Kleiner Fußabdruck.</translation>
    </message>
    <message>
        <source>See and control this computer from your iPhone or iPad over Wi-Fi.</source>
        <translation>Sehen und steuern Sie diesen Computer über WLAN von Ihrem iPhone oder iPad aus.</translation>
    </message>
    <message>
        <source>Screen sharing</source>
        <translation>Bildschirmfreigabe</translation>
    </message>
    <message>
        <source>Share your main display</source>
        <translation>Ihren Hauptbildschirm freigeben</translation>
    </message>
    <message>
        <source>Pointer and keyboard</source>
        <translation>Zeiger und Tastatur</translation>
    </message>
    <message>
        <source>Move the pointer, click and type</source>
        <translation>Zeiger bewegen, klicken und tippen</translation>
    </message>
    <message>
        <source>Screen viewing works, but pointer control isn’t available: %1</source>
        <translation>Das Bild kommt an, aber die Zeigersteuerung ist nicht verfügbar: %1</translation>
    </message>
    <message>
        <source>Receiving trackpad input from your device</source>
        <translation>Trackpad-Eingaben von Ihrem Gerät kommen an</translation>
    </message>
    <message>
        <source>Control ready — move a finger on the phone’s trackpad</source>
        <translation>Steuerung bereit – bewegen Sie einen Finger auf dem Trackpad des Telefons</translation>
    </message>
    <message>
        <source>Keep this computer awake and on the same Wi-Fi.</source>
        <translation>Lassen Sie diesen Computer wach und im selben WLAN.</translation>
    </message>
    <message>
        <source>Reset pairing…</source>
        <translation>Kopplung zurücksetzen …</translation>
    </message>
    <message>
        <source>Share your main display through %1</source>
        <translation>Ihren Hauptbildschirm über %1 freigeben</translation>
    </message>
</context>
<context>
    <name>MainButton</name>
    <message>
        <source>Stop sharing</source>
        <translation>Freigabe beenden</translation>
    </message>
    <message>
        <source>Starting…</source>
        <translation>Startet …</translation>
    </message>
    <message>
        <source>Start sharing</source>
        <translation>Freigabe starten</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Forget all paired devices?</source>
        <translation>Alle gekoppelten Geräte vergessen?</translation>
    </message>
    <message>
        <source>Sharing will stop. Your devices will need the new code next time you start sharing.</source>
        <translation>Die Freigabe wird beendet. Ihre Geräte brauchen beim nächsten Start der Freigabe den neuen Code.</translation>
    </message>
    <message>
        <source>Reset pairing</source>
        <translation>Kopplung zurücksetzen</translation>
    </message>
    <message>
        <source>Keep sharing in the background?</source>
        <translation>Im Hintergrund weiter freigeben?</translation>
    </message>
    <message>
        <source>This desktop has no tray for Deskling Host. Devices can keep connecting while the window is closed; open Deskling Host again to bring it back.</source>
        <translation>Dieser Desktop hat keinen Infobereich für Deskling Host. Geräte können sich weiter verbinden, während das Fenster geschlossen ist; öffnen Sie Deskling Host erneut, um es zurückzuholen.</translation>
    </message>
    <message>
        <source>Keep sharing</source>
        <translation>Weiter freigeben</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
</context>
<context>
    <name>PairingCard</name>
    <message>
        <source>CONNECTED TO %1</source>
        <translation>VERBUNDEN MIT %1</translation>
    </message>
    <message>
        <source>ENTER THIS CODE ON YOUR IPHONE</source>
        <translation>DIESEN CODE AUF DEM IPHONE EINGEBEN</translation>
    </message>
    <message>
        <source>Pairing code %1</source>
        <translation>Kopplungscode %1</translation>
    </message>
    <message>
        <source>pairing code</source>
        <translation>Kopplungscode</translation>
    </message>
    <message>
        <source>Keep this code and QR private. Remembered devices can reconnect while sharing is on. Reset pairing to revoke their saved access.</source>
        <translation>Halten Sie Code und QR-Code geheim. Bekannte Geräte können sich wieder verbinden, solange die Freigabe an ist. Setzen Sie die Kopplung zurück, um ihren gespeicherten Zugang zu widerrufen.</translation>
    </message>
    <message>
        <source>Manual connection</source>
        <translation>Manuelle Verbindung</translation>
    </message>
    <message>
        <source>MANUAL CONNECTION</source>
        <translation>MANUELLE VERBINDUNG</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>computer name</source>
        <translation>Computername</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>address %1</source>
        <translation>Adresse %1</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>port</source>
        <translation>Port</translation>
    </message>
</context>
<context>
    <name>PermissionRow</name>
    <message>
        <source>Available</source>
        <translation>Verfügbar</translation>
    </message>
    <message>
        <source>Not available</source>
        <translation>Nicht verfügbar</translation>
    </message>
    <message>
        <source>Try again</source>
        <translation>Erneut versuchen</translation>
    </message>
    <message>
        <source>Try again: %1</source>
        <translation>Erneut versuchen: %1</translation>
    </message>
</context>
<context>
    <name>PortSettingsView</name>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Fix the port to open it in a firewall. Press Enter to apply.</source>
        <translation>Legen Sie den Port fest, um ihn in einer Firewall zu öffnen. Eingabetaste übernimmt.</translation>
    </message>
    <message>
        <source>Empty for automatic; press Enter to apply</source>
        <translation>Leer für automatisch; Eingabetaste übernimmt</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>Automatisch</translation>
    </message>
</context>
<context>
    <name>QrBlock</name>
    <message>
        <source>Deskling pairing QR code</source>
        <translation>QR-Code zum Koppeln mit Deskling</translation>
    </message>
    <message>
        <source>Scan with Deskling on your iPhone or iPad, or enter the code below.</source>
        <translation>Scannen Sie ihn mit Deskling auf Ihrem iPhone oder iPad oder geben Sie den Code unten ein.</translation>
    </message>
</context>
<context>
    <name>Spinner</name>
    <message>
        <source>In progress</source>
        <translation>Läuft</translation>
    </message>
</context>
<context>
    <name>StartupSettingsView</name>
    <message>
        <source>Your desktop’s startup settings keep Deskling Host from starting when you log in.</source>
        <translation>Die Autostart-Einstellungen Ihres Desktops verhindern, dass Deskling Host bei der Anmeldung startet.</translation>
    </message>
    <message>
        <source>This desktop needs your approval to start Deskling Host when you log in.</source>
        <translation>Dieser Desktop braucht Ihre Zustimmung, um Deskling Host bei der Anmeldung zu starten.</translation>
    </message>
    <message>
        <source>Deskling Host couldn’t find its own program file, so it can’t start when you log in. Reinstall Deskling Host, then switch this on again.</source>
        <translation>Deskling Host findet seine eigene Programmdatei nicht und kann daher nicht bei der Anmeldung starten. Installieren Sie Deskling Host neu und schalten Sie dies dann wieder ein.</translation>
    </message>
    <message>
        <source>Start automatically when you log in</source>
        <translation>Bei der Anmeldung automatisch starten</translation>
    </message>
    <message>
        <source>Keep Deskling Host ready in the tray each time you log in.</source>
        <translation>Deskling Host bei jeder Anmeldung im Infobereich bereithalten.</translation>
    </message>
    <message>
        <source>Start sharing automatically</source>
        <translation>Freigabe automatisch starten</translation>
    </message>
    <message>
        <source>Start sharing whenever Deskling Host opens, including when you log in. You can stop a session from the tray.</source>
        <translation>Die Freigabe startet, sobald Deskling Host öffnet, auch bei der Anmeldung. Eine Sitzung beenden Sie im Infobereich.</translation>
    </message>
    <message>
        <source>Open the autostart folder</source>
        <translation>Autostart-Ordner öffnen</translation>
    </message>
    <message>
        <source>Starts when you log in</source>
        <translation>Startet bei der Anmeldung</translation>
    </message>
</context>
<context>
    <name>deskling::ui::MainWindowModel</name>
    <message>
        <source>Manual connection: %1 · Port %2</source>
        <translation>Manuelle Verbindung: %1 · Port %2</translation>
    </message>
</context>
<context>
    <name>deskling::ui::TrayMenu</name>
    <message>
        <source>Connected to %1</source>
        <translation>Verbunden mit %1</translation>
    </message>
    <message>
        <source>Ready for your iPhone</source>
        <translation>Bereit für Ihr iPhone</translation>
    </message>
    <message>
        <source>Sharing is off</source>
        <translation>Freigabe ist aus</translation>
    </message>
    <message>
        <source>Pairing code: %1</source>
        <translation>Kopplungscode: %1</translation>
    </message>
    <message>
        <source>Open Deskling Host</source>
        <translation>Deskling Host öffnen</translation>
    </message>
    <message>
        <source>Start sharing</source>
        <translation>Freigabe starten</translation>
    </message>
    <message>
        <source>Starting…</source>
        <translation>Startet …</translation>
    </message>
    <message>
        <source>Stop sharing</source>
        <translation>Freigabe beenden</translation>
    </message>
    <message>
        <source>Quit Deskling Host</source>
        <translation>Deskling Host beenden</translation>
    </message>
    <message>
        <source>Deskling Host — %1</source>
        <translation>Deskling Host – %1</translation>
    </message>
</context>
</TS>
