// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/LocalizedText.h"

#include <array>

namespace {

// Holds every user-visible string of the main window in four languages and looks one up by TextId
// and Language. Each Entry pairs an id with its English, Spanish, French and German text. kTable
// places every entry at the index equal to its id's numeric value, and a compile-time check
// enforces this, so text() indexes the array directly instead of searching. Strings are kept as
// UTF-8 literals and converted to QString on each call, so the table needs no construction at
// startup.
struct Entry
{
    // Used only by the compile-time order check; text() reads the strings by position and never
    // looks at this field.
    TextId id;
    // Also what text() returns for a Language value outside the four cases. A %1 or %2 inside any
    // of these strings is returned as is, unfilled.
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
        "Keine Stems geladen"},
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
        "Stems bereit — Wiedergabe nicht verfügbar"},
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
    Entry {TextId::exportStemToolTipText, "Export %1", "Exportar %1", "Exporter %1", "%1 exportieren"},
    Entry {TextId::muteText, "Mute", "Silenciar", "Muet", "Stumm"},
    Entry {TextId::soloText, "Solo", "Solo", "Solo", "Solo"},
    Entry {TextId::volumeText, "Volume", "Volumen", "Volume", "Lautstärke"},
    Entry {TextId::playPauseHelpText, "Play / Pause (Space)", "Reproducir / Pausa (Espacio)",
        "Lecture / Pause (Espace)", "Wiedergabe / Pause (Leertaste)"},
    Entry {TextId::stopText, "Stop", "Detener", "Arrêt", "Stopp"},
    Entry {TextId::overviewHelpText, "Click to seek, drag to set a loop",
        "Haz clic para ir a un punto, arrastra para marcar un bucle",
        "Cliquez pour vous déplacer, faites glisser pour définir une boucle",
        "Klicken zum Springen, ziehen für eine Schleife"},
    Entry {TextId::noAudioDeviceText, "no audio device", "sin dispositivo de audio",
        "aucun périphérique audio", "kein Audiogerät"},
    Entry {TextId::settingsWindowTitleText, "Settings", "Ajustes", "Réglages", "Einstellungen"},
    Entry {TextId::separationEngineText, "Separation Engine", "Motor de separación", "Moteur de séparation",
        "Trenn-Engine"},
    Entry {TextId::engineText, "&Engine", "&Motor", "&Moteur", "&Engine"},
    Entry {TextId::builtInEngineText, "Built-in", "Integrado", "Intégré", "Integriert"},
    Entry {TextId::qualityText, "&Quality", "&Calidad", "&Qualité", "&Qualität"},
    Entry {TextId::standardQualityText, "Standard", "Estándar", "Standard", "Standard"},
    Entry {TextId::highQualityText, "High (about 4× slower)", "Alta (unas 4× más lenta)",
        "Haute (environ 4× plus lente)", "Hoch (etwa 4× langsamer)"},
    Entry {TextId::builtInNoteText,
        "Built-in needs no Python. The first separation downloads the model once, about 80 MB (High: "
        "about 320 MB).",
        "El motor integrado no necesita Python. La primera separación descarga el modelo una vez, unos "
        "80 MB (Alta: unos 320 MB).",
        "Le moteur intégré se passe de Python. La première séparation télécharge le modèle une fois, "
        "environ 80 Mo (Haute : environ 320 Mo).",
        "Die integrierte Engine braucht kein Python. Die erste Trennung lädt das Modell einmal herunter, "
        "etwa 80 MB (Hoch: etwa 320 MB)."},
    Entry {TextId::modelsFolderText, "Models folder: %1 (%2)", "Carpeta de modelos: %1 (%2)",
        "Dossier des modèles : %1 (%2)", "Modellordner: %1 (%2)"},
    Entry {TextId::removeModelsText, "Remove downloaded models", "Eliminar modelos descargados",
        "Supprimer les modèles téléchargés", "Heruntergeladene Modelle entfernen"},
    Entry {TextId::stemFilesText, "Stem files", "Archivos de pistas", "Fichiers des pistes", "Stem-Dateien"},
    Entry {TextId::computeDeviceText, "Compute device (Python engine)",
        "Dispositivo de cálculo (motor Python)", "Processeur de calcul (moteur Python)",
        "Rechengerät (Python-Engine)"},
    Entry {TextId::deviceAutomaticText, "Automatic (GPU when available)", "Automático (GPU si la hay)",
        "Automatique (GPU si disponible)", "Automatisch (GPU, falls vorhanden)"},
    Entry {TextId::deviceCpuText, "CPU only", "Solo CPU", "CPU uniquement", "Nur CPU"},
    Entry {TextId::exportingStemFileText, "Exporting stem file… %1%", "Exportando archivo de stems… %1 %",
        "Export du fichier stem… %1 %", "Stem-Datei wird exportiert… %1 %"},
    Entry {TextId::notAudioText, "Cannot be read as audio", "No se puede leer como audio",
        "Illisible comme fichier audio", "Nicht als Audio lesbar"},
    Entry {TextId::checkingFileText, "Checking file…", "Comprobando archivo…", "Vérification du fichier…",
        "Datei wird geprüft…"},
    Entry {TextId::stemFileOpenedText, "Stem file opened", "Archivo de stems abierto", "Fichier stem ouvert",
        "Stem-Datei geöffnet"},
    Entry {TextId::stemFileLoadingText, "Opening stem file…", "Abriendo archivo de stems…",
        "Ouverture du fichier stem…", "Stem-Datei wird geöffnet…"},
    Entry {TextId::audioFilesText, "Audio files", "Archivos de audio", "Fichiers audio", "Audiodateien"},
    Entry {TextId::stemFileFilterText, "Stem files", "Archivos de stems", "Fichiers stem", "Stem-Dateien"},
    Entry {
        TextId::loopBarHelpText, "Loop range", "Rango del bucle", "Plage de la boucle", "Schleifenbereich"},
    Entry {TextId::emptyHintText, "Choose a song and press Separate & Export: its stems appear here.",
        "Elige una canción y pulsa Separar y exportar: sus pistas aparecerán aquí.",
        "Choisissez un morceau et cliquez sur Séparer et exporter : ses pistes apparaîtront ici.",
        "Wähle einen Song und klicke auf Trennen & Exportieren: seine Stems erscheinen hier."},
    Entry {TextId::waitingForSeparationText, "Waiting for separation…", "Esperando la separación…",
        "En attente de la séparation…", "Warten auf die Trennung…"},
    Entry {TextId::exportAfterSeparationText, "Available once the separation has finished",
        "Disponible cuando termine la separación", "Disponible une fois la séparation terminée",
        "Verfügbar, sobald die Trennung abgeschlossen ist"},
    Entry {
        TextId::precisionText, "&Number format", "&Formato numérico", "&Format numérique", "&Zahlenformat"},
    Entry {TextId::precisionAutomaticText, "Automatic", "Automático", "Automatique", "Automatisch"},
    Entry {TextId::precisionFloat32Text, "float32 (exact)", "float32 (exacto)", "float32 (exact)",
        "float32 (exakt)"},
    Entry {TextId::precisionBfloat16Text, "bfloat16 (faster, slightly less exact)",
        "bfloat16 (más rápido, algo menos exacto)", "bfloat16 (plus rapide, un peu moins exact)",
        "bfloat16 (schneller, etwas ungenauer)"},
    Entry {TextId::precisionNoteText,
        "How the built-in engine multiplies. Automatic uses bfloat16 only for models measured to sound "
        "the same in it, on processors that compute it natively; otherwise float32.",
        "Cómo multiplica el motor integrado. Automático usa bfloat16 solo con modelos que se han medido "
        "y suenan igual con él, en procesadores que lo calculan de forma nativa; si no, float32.",
        "La façon dont le moteur intégré multiplie. Automatique utilise bfloat16 seulement pour les "
        "modèles mesurés comme identiques à l’oreille, sur les processeurs qui le calculent nativement ; "
        "sinon float32.",
        "Wie die integrierte Engine rechnet. Automatisch nutzt bfloat16 nur für Modelle, die darin "
        "nachweislich gleich klingen, auf Prozessoren, die es direkt berechnen; sonst float32."},
    Entry {TextId::precisionUnavailableText,
        "This processor has no bfloat16 instructions (AVX512-BF16 or AMX).",
        "Este procesador no tiene instrucciones bfloat16 (AVX512-BF16 o AMX).",
        "Ce processeur n’a pas d’instructions bfloat16 (AVX512-BF16 ou AMX).",
        "Dieser Prozessor hat keine bfloat16-Befehle (AVX512-BF16 oder AMX)."},
};

// Evaluated at compile time. It fails if any row's id differs from its index, which catches a
// reordered, missing or duplicated row, and also if the table stops before the last TextId.
constexpr bool tableFollowsEnumOrder()
{
    // Example: adding an id between cancelText and inputFileText without a row leaves
    // inputFileText in row 3 while its value becomes 4, so the loop returns false.
    for (std::size_t i = 0; i < kTable.size(); ++i) {
        if (static_cast<std::size_t>(kTable[i].id) != i)
            return false;
    }
    // Treats precisionUnavailableText as the last enumerator. This line must name any id added
    // after it, or a missing final row would pass the check.
    return kTable.size() == static_cast<std::size_t>(TextId::precisionUnavailableText) + 1;
}
// A failed check stops the build with this message, rather than letting text() read past the array
// or return another id's string.
static_assert(tableFollowsEnumOrder(), "every TextId needs its entry, in enum order");

} // namespace

// Has no bounds check at run time: the index is in range for each TextId up to
// precisionUnavailableText because of the assertion above.
QString text(TextId id, Language language)
{
    const Entry& entry = kTable[static_cast<std::size_t>(id)];
    switch (language) {
    case Language::english:
        // fromUtf8 matters because the literals hold non-ASCII characters such as é, ü and the
        // ellipsis; reading them any other way would garble those characters.
        return QString::fromUtf8(entry.english);
    case Language::spanish:
        return QString::fromUtf8(entry.spanish);
    case Language::french:
        return QString::fromUtf8(entry.french);
    case Language::german:
        return QString::fromUtf8(entry.german);
    }
    // Reached only with a Language value outside the four enumerators; English is the fallback.
    return QString::fromUtf8(entry.english);
}
