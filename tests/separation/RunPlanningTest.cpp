// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/BackendChoice.h"
#include "separation/EngineEnvironment.h"
#include "separation/SeparationRunner.h"
#include "separation/TrackFactory.h"

#include <gtest/gtest.h>

namespace {

// Builds a request for one fixed song and export folder. The song name "My Song.final.mp3" holds
// two dots, so the folder tests below can show that only the last suffix is dropped.
SeparationRequest requestFor(const QSet<QString>& ids)
{
    return SeparationRequest::make(
        QUrl::fromLocalFile("/music/My Song.final.mp3"), QUrl::fromLocalFile("/exports"), ids);
}

} // namespace

TEST(BackendChoice, FollowsAvailabilityAndWantedKinds)
{
    struct Case
    {
        QStringList available;
        QSet<QString> ids;
        BackendChoice expected;
    };
    const QStringList both {"spleeter", "demucs"};
    const QStringList spleeter {"spleeter"};
    // Each case gives the backends reported as available, the wanted stem ids and the backend and
    // model expected. With demucs present, guitar among the wanted kinds selects htdemucs_6s and
    // anything else selects htdemucs. With spleeter alone, drums plus bass or piano selects
    // 5stems, bass or drums plus vocals selects 4stems, and vocals or an unsupported kind such as
    // guitar falls back to 2stems. A backend with no known models gets "default".
    const Case cases[] = {
        {both, {"vocals", "guitar"}, {"demucs", "htdemucs_6s"}},
        {both, {"vocals", "piano"}, {"demucs", "htdemucs"}},
        {{"demucs"}, {"vocals"}, {"demucs", "htdemucs"}},
        {spleeter, {"drums", "bass"}, {"spleeter", "5stems"}},
        {spleeter, {"piano"}, {"spleeter", "5stems"}},
        {spleeter, {"bass"}, {"spleeter", "4stems"}},
        {spleeter, {"drums", "vocals"}, {"spleeter", "4stems"}},
        {spleeter, {"vocals"}, {"spleeter", "2stems"}},
        {spleeter, {"guitar"}, {"spleeter", "2stems"}},
        {{"other-lib"}, {"vocals"}, {"other-lib", "default"}},
    };
    for (const Case& c : cases) {
        // The first pair in both lists is "spleeter", yet demucs wins, so the choice does not just
        // follow list order.
        const BackendChoice choice = BackendChoice::choose(requestFor(c.ids), c.available);
        // Streams the expected pair into the failure message, because a bare mismatch would not
        // say which row of the table failed.
        EXPECT_EQ(choice, c.expected)
            << c.expected.backend.toStdString() << " " << c.expected.model.toStdString();
    }
}

TEST(SeparationRunner, PipCommandFollowsTheInterpreterName)
{
    // The pip name keeps the interpreter's folder and version suffix, so "python3.12" gives
    // "pip3.12". A bare "python" with no digits still gives "pip3" in the same folder.
    EXPECT_EQ(SeparationRunner::pipCommand("/opt/homebrew/bin/python3.12"), "/opt/homebrew/bin/pip3.12");
    EXPECT_EQ(SeparationRunner::pipCommand("/usr/bin/python3"), "/usr/bin/pip3");
    EXPECT_EQ(SeparationRunner::pipCommand("/home/u/venv/bin/python"), "/home/u/venv/bin/pip3");
    // Never "pip3 install": a system Python refuses it.
    const QString text = SeparationRunner::noBackendText("/usr/bin/python3.11");
    // The advice leads with a fixed header and a blank line, points to the in-app install, and
    // ends with the exact interpreter path so the user can see which Python was probed.
    EXPECT_TRUE(text.startsWith("No AI backend installed.\n\n"));
    EXPECT_TRUE(text.contains("Settings → Install"));
    EXPECT_TRUE(text.endsWith("Python used: /usr/bin/python3.11"));
    EXPECT_FALSE(text.contains("pip3"));
}

TEST(SeparationRunner, CommandLineAndOutputFolder)
{
    // "kick" is not one of the standard kinds. The stem list passed to the script is still the
    // wanted ids in request order, with "other" added at the end.
    const SeparationRequest request = requestFor({"vocals", "kick", "bass"});
    const QString folder = SeparationRunner::outputDirectory(request);
    // Folder name is the export folder plus "VELA Divud — " and the song's base name with only its
    // last suffix removed: "My Song.final.mp3" gives "My Song.final".
    EXPECT_EQ(folder, "/exports/VELA Divud — My Song.final");
    EXPECT_EQ(SeparationRunner::scriptArguments("/tmp/vela_sep_X.py", request, folder, "demucs", "htdemucs"),
        QStringList({"/tmp/vela_sep_X.py", "/music/My Song.final.mp3", "--output",
            "/exports/VELA Divud — My Song.final", "--backend", "demucs", "--model", "htdemucs", "--stems",
            "vocals,kick,bass,other"}));

    // A name that starts with a dot is all name: the folder is never "VELA Divud — " alone.
    const std::pair<const char*, const char*> dotted[] = {
        {"/music/.hidden", "/exports/VELA Divud — .hidden"},
        {"/music/.wav", "/exports/VELA Divud — .wav"},
        {"/music/.song.flac", "/exports/VELA Divud — .song"},
    };
    // Traced cases: ".hidden" and ".wav" have nothing before the dot, so the whole name is kept.
    // ".song.flac" loses only ".flac".
    for (const auto& [input, expected] : dotted) {
        const SeparationRequest named = SeparationRequest::make(
            QUrl::fromLocalFile(input), QUrl::fromLocalFile("/exports"), {"vocals"});
        EXPECT_EQ(SeparationRunner::outputDirectory(named), expected) << input;
    }
}

TEST(TrackFactory, NamesCategoriesAndMixerOrder)
{
    // Files are given out of mixer order and with mixed case ("Vocals.wav"), so the result shows
    // both the sort and the case handling.
    const QStringList files {"/o/other.wav", "/o/synths.wav", "/o/bass.wav", "/o/accompaniment.wav",
        "/o/kick.wav", "/o/lead_vocals.wav", "/o/Vocals.wav", "/o/vocal_fx.wav", "/o/cymbals.wav"};
    QList<QUrl> urls;
    for (const QString& file : files)
        urls.append(QUrl::fromLocalFile(file));
    const StemTrackList tracks = TrackFactory::makeTracks(urls);

    struct Expected
    {
        const char* file;
        const char* category;
        const char* title;
    };
    // Rows follow the sorted order: vocal kinds first, then kick, cymbals and bass, then
    // everything ranked as "other". Synths and accompaniment both fall into category "other" but
    // keep their own titles.
    const Expected expected[] = {
        {"Vocals.wav", "vocals", "Vocals"},
        {"lead_vocals.wav", "lead_vocals", "Lead Vocals"},
        {"vocal_fx.wav", "vocal_fx", "Vocal Fx"},
        {"kick.wav", "kick", "Kick"},
        {"cymbals.wav", "cymbals", "Cymbals"},
        {"bass.wav", "bass", "Bass"},
        // "other" and the unknown kinds share the last rank and keep their announcement order.
        {"other.wav", "other", "Other"},
        {"synths.wav", "other", "Synths"},
        {"accompaniment.wav", "other", "Other"},
    };
    // ASSERT rather than EXPECT, because the loop indexes tracks by the expected count.
    ASSERT_EQ(tracks.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const StemTrack& track = *tracks.at(i);
        EXPECT_EQ(track.fileURL().fileName(), expected[i].file) << i;
        EXPECT_EQ(track.category().id, expected[i].category) << i;
        EXPECT_EQ(track.displayName(), expected[i].title) << i;
        // Every new track starts at unity volume, unsoloed, and with the 44100 Hz stereo format
        // checked below.
        EXPECT_EQ(track.volume(), 1.0);
        // A sub-stem whose parent is there too starts muted (heard in the parent); kick and
        // cymbals have no drums to be heard in.
        const QString id = track.category().id;
        EXPECT_EQ(track.isMuted(), id == "lead_vocals" || id == "vocal_fx") << i;
        EXPECT_FALSE(track.isSoloed());
        EXPECT_EQ(track.sampleRate(), 44100.0);
        EXPECT_EQ(track.channelCount(), 2);
    }
    // Index 7 is synths.wav, which borrows the icon of the "other" category.
    EXPECT_EQ(tracks.at(7)->category().icon, "ellipsis.circle.fill");
    // other.wav and accompaniment.wav share the title "Other" but must still get distinct ids.
    EXPECT_NE(tracks.at(6)->id(), tracks.at(8)->id());
}

TEST(TrackFactory, RanksAndTitles)
{
    // Known kinds get fixed ranks, with "other" last at 14. Any unknown kind gets 99.
    EXPECT_EQ(TrackFactory::rank("vocals"), 0);
    EXPECT_EQ(TrackFactory::rank("synths"), 13);
    EXPECT_EQ(TrackFactory::rank("other"), 14);
    EXPECT_EQ(TrackFactory::rank("didgeridoo"), 99);
    // Each underscore becomes a space and each word is capitalised with the rest lowercased. A
    // double underscore therefore leaves two spaces: "my__odd_STEM" becomes "My  Odd Stem".
    EXPECT_EQ(TrackFactory::displayName("bg_vocals"), "Bg Vocals");
    EXPECT_EQ(TrackFactory::displayName("my__odd_STEM"), "My  Odd Stem");
    // The name is lowercased, but only a file that already starts with lowercase "accompaniment"
    // is renamed to "other". "Accompaniment_2" becomes "accompaniment_2", while "accompaniment_2"
    // becomes "other_2".
    EXPECT_EQ(TrackFactory::stemName(QUrl::fromLocalFile("/o/Accompaniment_2.wav")), "accompaniment_2");
    EXPECT_EQ(TrackFactory::stemName(QUrl::fromLocalFile("/o/accompaniment_2.wav")), "other_2");
}

TEST(EngineEnvironment, CandidateListsInSearchOrder)
{
    // The app's own venv comes first, then Homebrew from the newest versioned name down to the
    // plain one, then /usr/local, conda installs under the home folder, pyenv, and the system
    // interpreter last.
    EXPECT_EQ(EngineEnvironment::defaultPythonCandidates("/data/VELA Divud/venv", "/home/u"),
        QStringList({"/data/VELA Divud/venv/bin/python3", "/opt/homebrew/bin/python3.13",
            "/opt/homebrew/bin/python3.12", "/opt/homebrew/bin/python3.11", "/opt/homebrew/bin/python3.10",
            "/opt/homebrew/bin/python3", "/usr/local/bin/python3", "/home/u/opt/anaconda3/bin/python3",
            "/home/u/miniconda3/bin/python3", "/home/u/opt/miniconda3/bin/python3",
            "/home/u/anaconda3/bin/python3", "/home/u/.pyenv/shims/python3", "/usr/bin/python3"}));
    // The base list, used where no venv exists yet, leaves out the venv, pyenv and two conda
    // paths, and checks miniconda before anaconda.
    EXPECT_EQ(EngineEnvironment::defaultBasePythonCandidates("/home/u"),
        QStringList(
            {"/opt/homebrew/bin/python3.13", "/opt/homebrew/bin/python3.12", "/opt/homebrew/bin/python3.11",
                "/opt/homebrew/bin/python3.10", "/opt/homebrew/bin/python3", "/usr/local/bin/python3",
                "/home/u/miniconda3/bin/python3", "/home/u/opt/anaconda3/bin/python3", "/usr/bin/python3"}));
    EXPECT_TRUE(EngineEnvironment::defaultVenvDirectory().endsWith("/VELA Divud/venv"));
}
