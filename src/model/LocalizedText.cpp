// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/LocalizedText.h"

#include <array>

namespace {

struct Entry
{
    TextId id;
    const char* english;
    const char* spanish;
    const char* french;
    const char* german;
};

// Kept in the order of TextId so that a lookup is an index.
constexpr std::array kTable {
    Entry {TextId::separateAndExportText, "Separate & Export", "Separar y exportar", "Séparer et exporter",
        "Trennen & Exportieren"},
    Entry {TextId::separatingText, "Separating…", "Separando…", "Séparation…", "Trenne…"},
    Entry {TextId::cancelText, "Cancel", "Cancelar", "Annuler", "Abbrechen"},
    Entry {TextId::inputFileText, "Input File", "Archivo de entrada", "Fichier audio", "Eingabedatei"},
    Entry {TextId::dropAudioFileText, "Drop audio file", "Arrastra un archivo", "Déposez un fichier",
        "Audio-Datei ablegen"},
    Entry {TextId::orText, "or", "o", "ou", "oder"},
    Entry {TextId::chooseText, "Choose…", "Elegir…", "Choisir…", "Auswählen…"},
    Entry {
        TextId::outputFolderText, "Output Folder", "Carpeta de salida", "Dossier de sortie", "Ausgabeordner"},
    Entry {TextId::noFolderSelectedText, "No folder selected", "Sin carpeta", "Aucun dossier", "Kein Ordner"},
    Entry {
        TextId::chooseFolderText, "Choose folder…", "Elegir carpeta…", "Choisir dossier…", "Ordner wählen…"},
    Entry {TextId::whatToExtractText, "What to extract", "Qué extraer", "Que extraire", "Was extrahieren"},
    Entry {TextId::allText, "All", "Todas", "Tout", "Alle"},
    Entry {TextId::noneText, "None", "Ninguna", "Aucune", "Keine"},
    Entry {TextId::readyToSeparateText, "Ready to separate", "Listo para separar", "Prêt à séparer",
        "Bereit zum Trennen"},
    Entry {TextId::loadingModelText, "Loading model", "Cargando modelo", "Chargement modèle", "Modell laden"},
    Entry {TextId::processingAudioText, "Processing audio", "Procesando audio", "Traitement audio",
        "Audio verarbeiten"},
    Entry {
        TextId::savingFilesText, "Saving files", "Guardando archivos", "Enregistrement", "Dateien speichern"},
    Entry {TextId::separationCompleteText, "Separation complete", "Separación completa",
        "Séparation terminée", "Trennung abgeschlossen"},
    Entry {TextId::separationFailedText, "Separation failed", "Error en separación", "Échec séparation",
        "Trennung fehlgeschlagen"},
    Entry {TextId::cancelledText, "Cancelled", "Cancelado", "Annulé", "Abgebrochen"},
    Entry {TextId::checkingBackendsText, "Checking backends…", "Checking backends…", "Checking backends…",
        "Checking backends…"},
    Entry {TextId::buildingOtherText, "Building Other track…", "Building Other track…",
        "Building Other track…", "Building Other track…"},
    Entry {TextId::noVaderLoadedText, "No stems loaded", "Sin pistas cargadas", "Aucune piste",
        "Keine Divud geladen"},
    Entry {TextId::exportMixText, "Export Mix", "Exportar mezcla", "Exporter mix", "Mix exportieren"},
    Entry {TextId::exportingMixText, "Exporting mix…", "Exportando mezcla…", "Export en cours…",
        "Mix wird exportiert…"},
    Entry {TextId::exportStemFileText, "Export Stem File…", "Exportar archivo de stems…",
        "Exporter un fichier stem…", "Stem-Datei exportieren…"},
    Entry {TextId::openFolderText, "Open Folder", "Abrir carpeta", "Ouvrir dossier", "Ordner öffnen"},
    // Menu titles carry their keyboard mnemonic, chosen so that no two titles share one.
    Entry {TextId::fileMenuText, "&File", "&Archivo", "&Fichier", "&Datei"},
    Entry {TextId::openText, "Open…", "Abrir…", "Ouvrir…", "Öffnen…"},
    Entry {TextId::settingsText, "Settings…", "Ajustes…", "Réglages…", "Einstellungen…"},
    Entry {TextId::quitText, "Quit", "Salir", "Quitter", "Beenden"},
    Entry {TextId::windowMenuText, "&Window", "&Ventana", "Fe&nêtre", "&Fenster"},
    Entry {TextId::showLogText, "Show Log", "Mostrar registro", "Afficher le journal", "Protokoll anzeigen"},
    Entry {TextId::playbackUnavailableText, "Stems ready — playback unavailable",
        "Pistas listas — reproducción no disponible", "Pistes prêtes — lecture indisponible",
        "Divud bereit — Wiedergabe nicht verfügbar"},
    Entry {TextId::mixExportedText, "Mix exported", "Mezcla exportada", "Mix exporté", "Mix exportiert"},
    Entry {TextId::stemExportedText, "Stem exported", "Pista exportada", "Piste exportée", "Spur exportiert"},
    Entry {TextId::stemFileExportedText, "Stem file exported", "Archivo de stems exportado",
        "Fichier stem exporté", "Stem-Datei exportiert"},
    Entry {TextId::helpMenuText, "&Help", "A&yuda", "Ai&de", "&Hilfe"},
    Entry {TextId::aboutText, "About VELA Divud", "Acerca de VELA Divud", "À propos de VELA Divud",
        "Über VELA Divud"},
    Entry {TextId::exportWithSpeedAndPitchText, "Export with speed and pitch",
        "Exportar con velocidad y tono", "Exporter avec vitesse et hauteur",
        "Mit Tempo und Tonhöhe exportieren"},
    Entry {TextId::exportLoopOnlyText, "Export loop only", "Exportar solo el bucle",
        "Exporter seulement la boucle", "Nur die Schleife exportieren"},
    Entry {TextId::speedText, "Speed", "Velocidad", "Vitesse", "Tempo"},
    Entry {TextId::pitchText, "Pitch", "Tono", "Hauteur", "Tonhöhe"},
    Entry {TextId::loopText, "Loop", "Bucle", "Boucle", "Schleife"},
    Entry {TextId::loopButtonText, "LOOP", "BUCLE", "BOUCLE", "LOOP"},
    Entry {TextId::speedHelpText, "Speed, without changing the pitch (double-click resets)",
        "Velocidad, sin cambiar el tono (doble clic para restablecer)",
        "Vitesse, sans changer la hauteur (double-clic pour réinitialiser)",
        "Tempo, ohne die Tonhöhe zu ändern (Doppelklick setzt zurück)"},
    Entry {TextId::pitchHelpText, "Transpose in semitones (double-click resets)",
        "Transponer en semitonos (doble clic para restablecer)",
        "Transposer en demi-tons (double-clic pour réinitialiser)",
        "In Halbtönen transponieren (Doppelklick setzt zurück)"},
    Entry {TextId::loopHelpText, "Loop (L) — [ and ] set its start and end, Esc removes it",
        "Bucle (L) — [ y ] fijan su inicio y su fin, Esc lo quita",
        "Boucle (L) — [ et ] en fixent le début et la fin, Échap la retire",
        "Schleife (L) — [ und ] setzen Anfang und Ende, Esc entfernt sie"},
    Entry {TextId::waitingForSeparationText, "Waiting for separation…", "Esperando la separación…",
        "En attente de la séparation…", "Warten auf die Trennung…"},
    Entry {TextId::exportAfterSeparationText, "Available once the separation has finished",
        "Disponible cuando termine la separación", "Disponible une fois la séparation terminée",
        "Verfügbar, sobald die Trennung abgeschlossen ist"},
};

constexpr bool tableFollowsEnumOrder()
{
    for (std::size_t i = 0; i < kTable.size(); ++i) {
        if (static_cast<std::size_t>(kTable[i].id) != i)
            return false;
    }
    return kTable.size() == static_cast<std::size_t>(TextId::exportAfterSeparationText) + 1;
}
static_assert(tableFollowsEnumOrder(), "every TextId needs its entry, in enum order");

} // namespace

QString text(TextId id, Language language)
{
    const Entry& entry = kTable[static_cast<std::size_t>(id)];
    switch (language) {
    case Language::english:
        return QString::fromUtf8(entry.english);
    case Language::spanish:
        return QString::fromUtf8(entry.spanish);
    case Language::french:
        return QString::fromUtf8(entry.french);
    case Language::german:
        return QString::fromUtf8(entry.german);
    }
    return QString::fromUtf8(entry.english);
}
