// Turns the help page into the printable manual at build time:
//   help_pdf <page.htm> <manual.pdf>
// The page is laid out by Qt's rich-text engine on A4 pages, so the manual says exactly what the
// page says. The PDF is written beside its final name and renamed into place, so a failed run
// never leaves half a manual behind.
#include <QFile>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QString>
#include <QTextDocument>
#include <cstdio>
#include <cstdlib>

namespace {

int Fail(const QString& what) {
  std::fprintf(stderr, "help_pdf: %s\n", what.toLocal8Bit().constData());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Laying text out needs fonts, not a screen: build machines have none.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 3) return Fail(QStringLiteral("usage: help_pdf <page.htm> <manual.pdf>"));
  const QString in_path = QString::fromLocal8Bit(argv[1]);
  const QString out_path = QString::fromLocal8Bit(argv[2]);

  QFile in(in_path);
  // The page is ours and small; anything large is not the help page.
  constexpr qint64 kMaxPageBytes = 4 * 1024 * 1024;
  if (!in.open(QIODevice::ReadOnly)) return Fail(in_path + QStringLiteral(": ") + in.errorString());
  if (in.size() > kMaxPageBytes) return Fail(in_path + QStringLiteral(": too large"));
  const QString html = QString::fromUtf8(in.readAll());
  if (html.trimmed().isEmpty()) return Fail(in_path + QStringLiteral(": empty"));

  QTextDocument document;
  document.setHtml(html);

  const QString temp_path = out_path + QStringLiteral(".part");
  QFile::remove(temp_path);
  {
    QPdfWriter pdf(temp_path);
    pdf.setTitle(document.metaInformation(QTextDocument::DocumentTitle));
    pdf.setCreator(QStringLiteral("Halvorantis"));
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                  QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter));
    pdf.setResolution(300);
    document.print(&pdf);
  }
  QFile written(temp_path);
  if (!written.exists() || written.size() == 0)
    return Fail(temp_path + QStringLiteral(": not written"));
  QFile::remove(out_path);
  if (!QFile::rename(temp_path, out_path))
    return Fail(out_path + QStringLiteral(": cannot be replaced"));
  return EXIT_SUCCESS;
}
